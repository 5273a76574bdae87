#pragma once
// Folder handles: file operations relative to an open folder, one name at a time, never through a link.

#include "platform/unique_fd.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>

namespace lv::platform {

template <class T> using IoResult = std::expected<T, std::error_code>;

enum class NodeKind {
    Link,
    Directory,
    Regular,
    Special, // FIFO, socket, device
};

struct NodeInfo {
    NodeKind kind = NodeKind::Regular;
    std::uint64_t size = 0;
    mode_t mode = 0; // permission bits (07777)
    uid_t owner = 0;
    gid_t group = 0;
};

// In every call below, `name` is one path component inside `folder`; the empty name means
// `folder` itself. A name that is a symbolic link is never followed.

// Opens an absolute folder path (links on the way followed) as an O_PATH handle. Fails unless the
// folder is a directory the caller may read.
IoResult<UniqueFd> open_folder_path(const std::string& path);

// lstat of the entry (fstat of the folder itself for the empty name).
IoResult<NodeInfo> stat_entry(int folder, const std::string& name);
IoResult<NodeInfo> stat_open_file(int fd);

// O_PATH handle of a sub-folder; a link or a file gives ENOTDIR.
IoResult<UniqueFd> open_subfolder(int folder, const std::string& name);
// A readable handle of a sub-folder, for listing.
IoResult<UniqueFd> open_folder_for_listing(int folder, const std::string& name);
// Opens for reading without blocking on FIFOs and without taking a controlling terminal.
IoResult<UniqueFd> open_file_for_reading(int folder, const std::string& name);
// Creates a file that must not exist yet (EEXIST otherwise, also for a dangling link).
IoResult<UniqueFd> create_new_file(int folder, const std::string& name, mode_t mode);
IoResult<void> make_folder(int folder, const std::string& name);
// Renames within one folder, replacing the target.
IoResult<void> rename_in_folder(int folder, const std::string& from, const std::string& to);
IoResult<void> remove_file(int folder, const std::string& name);
// False when the caller could not write the entry in place (EACCES, EPERM, EROFS).
IoResult<bool> may_write_entry(int folder, const std::string& name);

IoResult<void> write_all(int fd, std::string_view bytes);
// Reads until end of file or until `limit` bytes were read. `expected_size` sizes the first buffer.
IoResult<std::string> read_at_most(int fd, std::size_t limit, std::size_t expected_size);
IoResult<void> set_mode(int fd, mode_t mode);
// Best effort: only a privileged caller can give a file away.
void try_set_owner(int fd, uid_t owner, gid_t group);
IoResult<void> flush_to_disk(int fd);

// Reads the entries of a folder opened for listing, "." and ".." left out, in the file
// system's order. The kind comes from the listing itself; none when the file system does not
// report it (the caller then stats the name).
class FolderListing {
public:
    explicit FolderListing(int folder);
    FolderListing(const FolderListing&) = delete;
    ~FolderListing();

    struct Item {
        std::string_view name; // valid until the next call of next()
        std::optional<NodeKind> kind;
    };
    // The next entry, none at the end.
    IoResult<std::optional<Item>> next();

private:
    int folder_;
    char* buffer_;
    std::size_t filled_ = 0;
    std::size_t offset_ = 0;
};

} // namespace lv::platform
