/*
 * Wraps the system's file calls so that each works on an already open folder or file and reports
 * failure as an error code. A caller gets its first handle from open_folder_path, then reaches
 * entries by single names through open_at, whose flags decide what kind of entry is accepted.
 * Reading, writing, mode and flush calls then take the opened descriptor, not a name, so a later
 * rename cannot change their target. FolderListing walks a readable folder handle through one
 * buffer that successive calls of next() share.
 */
#include "platform/folder_handle.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::platform {

namespace {

std::error_code last_error()
{
    // Reads errno, so it has to run directly after the failed call, before another call can
    // overwrite it.
    return { errno, std::system_category() };
}

// The empty name stands for the folder itself.
const char* entry_name(const std::string& name)
{
    return name.empty() ? "." : name.c_str();
}

NodeKind kind_of(mode_t mode)
{
    if (S_ISLNK(mode)) return NodeKind::Link;
    if (S_ISDIR(mode)) return NodeKind::Directory;
    if (S_ISREG(mode)) return NodeKind::Regular;
    return NodeKind::Special;
}

NodeInfo node_info(const struct stat& st)
{
    return NodeInfo { kind_of(st.st_mode), static_cast<std::uint64_t>(st.st_size), st.st_mode & 07777, st.st_uid,
        st.st_gid };
}

IoResult<UniqueFd> open_at(int folder, const std::string& name, int flags, mode_t mode = 0)
{
    int fd;
    do {
        // O_CLOEXEC is added to whatever the caller asks, so no handle opened here stays open in a
        // program after exec.
        fd = ::openat(folder, entry_name(name), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::unexpected(last_error());
    return UniqueFd(fd);
}

constexpr std::size_t listing_buffer_size = 64 * 1024;

} // namespace

IoResult<UniqueFd> open_folder_path(const std::string& path)
{
    // Needed because open_at would turn the empty path into "." and open the working folder
    // instead.
    if (path.empty()) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    // c_str() ends at the first null byte, so "/a\0b" would otherwise open "/a".
    if (path.find('\0') != std::string::npos) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    // A readable open checks access; the kept handle is O_PATH on the same folder.
    auto readable = open_at(AT_FDCWD, path, O_RDONLY | O_DIRECTORY);
    if (!readable) return std::unexpected(readable.error());
    // Opens "." relative to the readable handle instead of resolving the path again, so both
    // handles name the same folder even if the path is replaced in between.
    return open_at(readable->get(), "", O_PATH | O_DIRECTORY);
}

IoResult<NodeInfo> stat_entry(int folder, const std::string& name)
{
    struct stat st;
    // AT_EMPTY_PATH makes the call describe the descriptor itself, which also works on an O_PATH
    // handle.
    int rc = name.empty() ? ::fstatat(folder, "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW)
                          : ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    if (rc != 0) return std::unexpected(last_error());
    return node_info(st);
}

IoResult<NodeInfo> stat_open_file(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::unexpected(last_error());
    return node_info(st);
}

IoResult<UniqueFd> open_subfolder(int folder, const std::string& name)
{
    // O_PATH with O_NOFOLLOW alone would succeed on a link and return a handle to the link;
    // O_DIRECTORY turns that case into an error.
    return open_at(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW);
}

IoResult<UniqueFd> open_folder_for_listing(int folder, const std::string& name)
{
    return open_at(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

IoResult<UniqueFd> open_file_for_reading(int folder, const std::string& name)
{
    // A FIFO with no writer opens at once because of O_NONBLOCK, so success does not prove a
    // regular file; stat_open_file on the handle tells the kind.
    return open_at(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
}

IoResult<UniqueFd> create_new_file(int folder, const std::string& name, mode_t mode)
{
    // The empty name would reach open_at as ".", which cannot be a new file.
    if (name.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return open_at(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, mode);
}

IoResult<void> make_folder(int folder, const std::string& name)
{
    if (name.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    // The process's umask narrows 0777, so 022 gives a folder with mode 0755.
    if (::mkdirat(folder, name.c_str(), 0777) != 0) return std::unexpected(last_error());
    return {};
}

IoResult<void> rename_in_folder(int folder, const std::string& from, const std::string& to)
{
    if (from.empty() || to.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    if (::renameat(folder, from.c_str(), folder, to.c_str()) != 0) return std::unexpected(last_error());
    return {};
}

IoResult<void> remove_file(int folder, const std::string& name)
{
    if (name.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    // With flag 0 unlinkat refuses folders, and a link is removed itself, not its target.
    if (::unlinkat(folder, name.c_str(), 0) != 0) return std::unexpected(last_error());
    return {};
}

IoResult<bool> may_write_entry(int folder, const std::string& name)
{
    // AT_EACCESS checks with the effective user and group, the ones a real write would use,
    // instead of the real ones.
    if (::faccessat(folder, entry_name(name), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno == EACCES || errno == EPERM || errno == EROFS) return false;
    return std::unexpected(last_error());
}

IoResult<void> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(last_error());
        // Without this a write that takes nothing would repeat forever.
        if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

IoResult<std::string> read_at_most(int fd, std::size_t limit, std::size_t expected_size)
{
    // One byte beyond the expected size shows whether the file grew.
    std::string bytes(expected_size < limit ? expected_size + 1 : limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        // With 100 bytes expected and a limit of 1000 the buffer starts at 101. An unchanged file
        // leaves one byte free, and the next read finds the end without growing. If that byte
        // fills, the buffer grows to min(1000, max(202, 4096)), which is 1000.
        if (filled == bytes.size()) bytes.resize(std::min(limit, std::max<std::size_t>(bytes.size() * 2, 4096)));
        ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(last_error());
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

IoResult<void> set_mode(int fd, mode_t mode)
{
    // The mask lets a caller pass a full st_mode, whose file type bits are dropped.
    if (::fchmod(fd, mode & 07777) != 0) return std::unexpected(last_error());
    return {};
}

void try_set_owner(int fd, uid_t owner, gid_t group)
{
    // A change of owner can clear the set-user-ID and set-group-ID bits, so a mode that holds them
    // must be set afterwards.
    [[maybe_unused]] int ignored = ::fchown(fd, owner, group);
}

IoResult<void> flush_to_disk(int fd)
{
    if (::fsync(fd) != 0) return std::unexpected(last_error());
    return {};
}

// The folder descriptor is borrowed and must outlive the listing; the destructor frees only the
// buffer. A failed allocation shows up as an error from next().
FolderListing::FolderListing(int folder)
    : folder_(folder)
    , buffer_(static_cast<char*>(std::malloc(listing_buffer_size)))
{
}

FolderListing::~FolderListing()
{
    std::free(buffer_);
}

IoResult<std::optional<FolderListing::Item>> FolderListing::next()
{
    if (!buffer_) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    for (;;) {
        // Refills only once every record is used up. The refill overwrites the buffer that earlier
        // names point into.
        if (offset_ >= filled_) {
            ssize_t n = ::getdents64(folder_, buffer_, listing_buffer_size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::unexpected(last_error());
            if (n == 0) return std::optional<Item>();
            filled_ = static_cast<std::size_t>(n);
            offset_ = 0;
        }
        auto* entry = reinterpret_cast<struct dirent64*>(buffer_ + offset_);
        // Records differ in length, so the step comes from the record; it is taken before the "."
        // test so that a skipped entry is also passed.
        offset_ += entry->d_reclen;
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        std::optional<NodeKind> kind;
        switch (entry->d_type) {
        case DT_LNK:
            kind = NodeKind::Link;
            break;
        case DT_DIR:
            kind = NodeKind::Directory;
            break;
        case DT_REG:
            kind = NodeKind::Regular;
            break;
        case DT_UNKNOWN:
            break;
        default:
            kind = NodeKind::Special;
            break;
        }
        return std::optional<Item>(Item { name, kind });
    }
}

} // namespace lv::platform
