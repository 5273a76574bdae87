#include "agent/tools/project_walker.hpp"

#include "agent/tools/ignore_sources.hpp"
#include "platform/folder_handle.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::agent::tools {

namespace {

// Larger ignore files are not read; no real one comes near.
constexpr std::size_t max_ignore_file_bytes = 8 << 20;
// Folders one walk holds open at once, whatever its depth.
constexpr std::size_t max_open_folders = 16;

// The entry's own answer (no right to read it, gone meanwhile, a link put in its place), which
// the walk passes over; any other failure leaves part of the tree unread.
bool refused_by_the_entry(const std::error_code& error)
{
    int code = error.value();
    return code == EACCES || code == EPERM || code == ENOENT || code == ENOTDIR || code == ELOOP;
}

std::unique_ptr<IgnoreMatcher> matcher_from(const std::optional<std::string>& text)
{
    if (!text) return nullptr;
    return IgnoreMatcher::build(parse_ignore_file(*text));
}

// The folder's real path, so that the folders above it are the ones it truly lies in.
std::string real_folder_path(const workspace::OpenProject& project)
{
    std::string link = "/proc/self/fd/" + std::to_string(project.folder.get());
    char buffer[4096];
    ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    std::string path
        = length > 0 && buffer[0] == '/' ? std::string(buffer, static_cast<std::size_t>(length)) : project.path;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

platform::UniqueFd open_regular_file(int folder_fd, const std::string& name)
{
    platform::UniqueFd handle(::openat(folder_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!handle) return {};
    struct stat info { };
    if (::fstat(handle.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    // The magic link names this very inode, whatever happened to the name meanwhile.
    std::string self = "/proc/self/fd/" + std::to_string(handle.get());
    return platform::UniqueFd(::open(self.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

std::optional<std::string> read_regular_file(int folder_fd, const std::string& name, std::size_t limit)
{
    auto fd = open_regular_file(folder_fd, name);
    if (!fd) return std::nullopt;
    auto info = platform::stat_open_file(fd.get());
    if (!info || info->kind != platform::NodeKind::Regular || info->size > limit) return std::nullopt;
    // One byte beyond the limit shows a file that grew meanwhile.
    auto bytes = platform::read_at_most(fd.get(), limit + 1, static_cast<std::size_t>(info->size));
    if (!bytes || bytes->size() > limit) return std::nullopt;
    return std::move(*bytes);
}

struct ProjectWalker::Level {
    std::size_t offset = 0; // where paths relative to this folder begin in path_
    std::unique_ptr<IgnoreMatcher> dot_ignore;
    std::unique_ptr<IgnoreMatcher> git_ignore;
    std::unique_ptr<IgnoreMatcher> exclude; // the repository's, when this folder holds ".git"
    bool repository_root = false;

    bool has_rules() const { return dot_ignore || git_ignore || repository_root; }
};

ProjectWalker::ProjectWalker() = default;
ProjectWalker::ProjectWalker(ProjectWalker&&) noexcept = default;
ProjectWalker::~ProjectWalker() = default;

std::unique_ptr<ProjectWalker::Level> ProjectWalker::load_level(int folder_fd, std::size_t offset) const
{
    auto level = std::make_unique<Level>();
    level->offset = offset;
    level->dot_ignore = matcher_from(read_regular_file(folder_fd, ".ignore", max_ignore_file_bytes));
    level->git_ignore = matcher_from(read_regular_file(folder_fd, ".gitignore", max_ignore_file_bytes));
    struct stat info { };
    if (::fstatat(folder_fd, ".git", &info, 0) == 0 && (S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))) {
        level->repository_root = true;
        std::string work_tree = offset > 1 ? path_.substr(0, offset - 1) : std::string("/");
        if (auto exclude = repository_exclude_file(work_tree))
            level->exclude = matcher_from(read_small_file(*exclude, max_ignore_file_bytes, true));
    }
    return level;
}

AppResult<ProjectWalker> ProjectWalker::open(const workspace::OpenProject& project, std::string_view start)
{
    ProjectWalker walker;
    std::string root = real_folder_path(project);
    if (root == "/") root.clear();

    // The folders above the project, outermost first; their rules count as well.
    std::vector<std::string> ancestors;
    if (!root.empty()) ancestors.push_back("/");
    for (std::size_t slash = root.find('/', 1); slash != std::string::npos; slash = root.find('/', slash + 1))
        ancestors.push_back(root.substr(0, slash) + "/");
    for (const auto& ancestor : ancestors) {
        platform::UniqueFd folder(::open(ancestor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder) continue;
        walker.path_ = ancestor;
        auto level = walker.load_level(folder.get(), walker.path_.size());
        if (level->has_rules()) walker.levels_.push_back(std::move(level));
    }
    walker.path_ = root + "/";
    walker.project_offset_ = walker.path_.size();

    auto current = platform::open_folder_for_listing(project.folder.get(), "");
    if (!current) return std::unexpected(AppError::file_system(current.error()));
    auto level = walker.load_level(current->get(), walker.path_.size());
    if (level->has_rules()) walker.levels_.push_back(std::move(level));
    std::string_view rest = start;
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string name(rest.substr(0, slash));
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        if (name.empty()) continue;
        auto sub = platform::open_folder_for_listing(current->get(), name);
        if (!sub) return std::unexpected(AppError::file_system(sub.error()));
        walker.path_ += name + "/";
        auto sub_level = walker.load_level(sub->get(), walker.path_.size());
        if (sub_level->has_rules()) walker.levels_.push_back(std::move(sub_level));
        current = std::move(sub);
    }
    walker.start_fd_ = std::move(*current);
    walker.start_length_ = walker.path_.size();

    std::optional<std::string> work_tree;
    walker.global_offset_ = walker.project_offset_;
    for (auto it = walker.levels_.rbegin(); it != walker.levels_.rend(); ++it) {
        if (!(*it)->repository_root) continue;
        work_tree = (*it)->offset > 1 ? walker.path_.substr(0, (*it)->offset - 1) : std::string("/");
        walker.global_offset_ = (*it)->offset;
        break;
    }
    if (auto global = global_excludes_file(work_tree))
        walker.global_ = matcher_from(read_small_file(*global, max_ignore_file_bytes, true));
    return walker;
}

// As the usual walker orders them: a .ignore match anywhere wins over a .gitignore match, deeper
// folders over shallower ones; .gitignore files above the enclosing repository do not count; then
// that repository's exclude file, then the global excludes.
bool ProjectWalker::ignored(std::string_view full_path, bool is_directory) const
{
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
        const Level& level = **it;
        if (!level.dot_ignore) continue;
        auto verdict = level.dot_ignore->match(full_path.substr(level.offset), is_directory);
        if (verdict != IgnoreVerdict::None) return verdict == IgnoreVerdict::Ignored;
    }
    const Level* repository = nullptr;
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
        const Level& level = **it;
        if (level.git_ignore) {
            auto verdict = level.git_ignore->match(full_path.substr(level.offset), is_directory);
            if (verdict != IgnoreVerdict::None) return verdict == IgnoreVerdict::Ignored;
        }
        if (level.repository_root) {
            repository = &level;
            break;
        }
    }
    if (repository && repository->exclude) {
        auto verdict = repository->exclude->match(full_path.substr(repository->offset), is_directory);
        if (verdict != IgnoreVerdict::None) return verdict == IgnoreVerdict::Ignored;
    }
    if (global_) {
        std::size_t offset = repository ? repository->offset : global_offset_;
        if (full_path.size() > offset)
            return global_->match(full_path.substr(offset), is_directory) == IgnoreVerdict::Ignored;
    }
    return false;
}

struct ProjectWalker::Folder {
    struct Entry {
        std::string name;
        std::optional<platform::NodeKind> kind;
    };

    std::string name; // in the folder above; empty for the walked folder
    platform::UniqueFd fd; // closed while the folder is set aside
    std::unique_ptr<platform::FolderListing> listing; // until the folder is first set aside
    std::vector<Entry> rest; // the entries not yet handed out when it was set aside
    std::size_t next_rest = 0;
    std::size_t length = 0; // of path_ for this folder, with its trailing "/"
    bool has_level = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// Set aside: the open folders beyond the bound, shallowest first, except the walked folder, which
// anchors every reopening. The rest of a folder's listing is read before its handle is closed.
void ProjectWalker::set_aside_beyond_bound(std::vector<Folder>& stack)
{
    first_open_ = std::max<std::size_t>(first_open_, 1);
    while (first_open_ < stack.size() && 1 + stack.size() - first_open_ > max_open_folders) {
        Folder& folder = stack[first_open_++];
        if (folder.listing) {
            for (;;) {
                auto item = folder.listing->next();
                if (!item) incomplete_ = true;
                if (!item || !*item) break;
                folder.rest.push_back({ std::string((*item)->name), (*item)->kind });
            }
            folder.listing.reset();
        }
        folder.fd = {};
    }
}

// Opens the set-aside folders down to the top again, name by name from the walked folder (the
// only one open while the top is not), each without following links and only when it is still
// the very folder that was left; those beyond the bound are closed again on the way. On failure
// the folders that can no longer be reached leave the walk.
bool ProjectWalker::reopen_top(std::vector<Folder>& stack)
{
    std::size_t top = stack.size() - 1;
    std::size_t kept_from = top + 2 > max_open_folders ? top + 2 - max_open_folders : 1;
    for (std::size_t index = 1; index <= top; ++index) {
        Folder& folder = stack[index];
        auto reopened = platform::open_folder_for_listing(stack[index - 1].fd.get(), folder.name);
        struct stat info { };
        if (!reopened || ::fstat(reopened->get(), &info) != 0 || info.st_dev != folder.device
            || info.st_ino != folder.inode) {
            incomplete_ = true;
            for (std::size_t above = 1; above < index; ++above)
                stack[above].fd = {};
            while (stack.size() > index)
                drop_top(stack);
            first_open_ = stack.size();
            return false;
        }
        folder.fd = std::move(*reopened);
        if (index - 1 >= 1 && index - 1 < kept_from) stack[index - 1].fd = {};
    }
    first_open_ = kept_from;
    return true;
}

void ProjectWalker::drop_top(std::vector<Folder>& stack)
{
    if (stack.back().has_level) levels_.pop_back();
    stack.pop_back();
    first_open_ = std::min(first_open_, stack.size());
}

void ProjectWalker::walk(const std::function<bool(const WalkedFile&)>& visit)
{
    incomplete_ = false;
    std::vector<Folder> stack;
    if (!start_fd_) return;
    struct stat start_info { };
    ::fstat(start_fd_.get(), &start_info);
    Folder start;
    start.listing = std::make_unique<platform::FolderListing>(start_fd_.get());
    start.fd = std::move(start_fd_);
    start.length = start_length_;
    start.device = start_info.st_dev;
    start.inode = start_info.st_ino;
    stack.push_back(std::move(start));
    first_open_ = 1;
    path_.resize(start_length_);

    while (!stack.empty()) {
        if (!stack.back().fd && !reopen_top(stack)) continue;
        Folder& folder = stack.back();
        std::optional<Folder::Entry> entry;
        if (folder.listing) {
            auto item = folder.listing->next();
            if (!item) incomplete_ = true;
            if (item && *item) entry = Folder::Entry { std::string((*item)->name), (*item)->kind };
        } else if (folder.next_rest < folder.rest.size()) {
            entry = std::move(folder.rest[folder.next_rest++]);
        }
        if (!entry) {
            drop_top(stack);
            continue;
        }
        const std::string& name = entry->name;
        if (name == ".git") continue;
        std::optional<platform::NodeKind> kind = entry->kind;
        if (!kind) {
            auto info = platform::stat_entry(folder.fd.get(), name);
            if (!info) {
                if (!refused_by_the_entry(info.error())) incomplete_ = true;
                continue;
            }
            kind = info->kind;
        }
        path_.resize(folder.length);
        path_.append(name);
        if (*kind == platform::NodeKind::Regular) {
            if (ignored(path_, false)) continue;
            WalkedFile file { folder.fd.get(), name, std::string_view(path_).substr(project_offset_) };
            if (!visit(file)) return;
            continue;
        }
        if (*kind != platform::NodeKind::Directory) continue;
        if (ignored(path_, true)) continue;
        auto sub = platform::open_folder_for_listing(folder.fd.get(), name);
        if (!sub) {
            if (!refused_by_the_entry(sub.error())) incomplete_ = true;
            continue;
        }
        struct stat info { };
        if (::fstat(sub->get(), &info) != 0) {
            incomplete_ = true;
            continue;
        }
        bool loops = false;
        for (const auto& open : stack)
            loops = loops || (open.device == info.st_dev && open.inode == info.st_ino);
        if (loops) continue; // a bind mount of a folder above
        path_ += '/';
        auto level = load_level(sub->get(), path_.size());
        Folder next;
        next.name = name;
        next.has_level = level->has_rules();
        if (next.has_level) levels_.push_back(std::move(level));
        next.listing = std::make_unique<platform::FolderListing>(sub->get());
        next.fd = std::move(*sub);
        next.length = path_.size();
        next.device = info.st_dev;
        next.inode = info.st_ino;
        stack.push_back(std::move(next));
        set_aside_beyond_bound(stack);
    }
}

} // namespace lv::agent::tools
