#include "agent/tools/project_walker.hpp"

#include "agent/tools/ignore_sources.hpp"
#include "platform/folder_handle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::agent::tools {

namespace {

// Larger ignore files are not read; no real one comes near.
constexpr std::size_t max_ignore_file_bytes = 8 << 20;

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

void ProjectWalker::walk(const std::function<bool(const WalkedFile&)>& visit)
{
    struct Frame {
        platform::UniqueFd fd;
        std::unique_ptr<platform::FolderListing> listing;
        std::size_t length; // of path_ for this folder, with its trailing "/"
        bool has_level;
        dev_t device;
        ino_t inode;
    };
    std::vector<Frame> stack;
    if (!start_fd_) return;
    struct stat start_info { };
    ::fstat(start_fd_.get(), &start_info);
    int start_fd = start_fd_.get();
    stack.push_back({ std::move(start_fd_), std::make_unique<platform::FolderListing>(start_fd), start_length_, false,
        start_info.st_dev, start_info.st_ino });
    path_.resize(start_length_);

    while (!stack.empty()) {
        Frame& frame = stack.back();
        auto item = frame.listing->next();
        if (!item || !*item) {
            if (frame.has_level) levels_.pop_back();
            stack.pop_back();
            continue;
        }
        std::string_view name = (*item)->name;
        if (name == ".git") continue;
        std::optional<platform::NodeKind> kind = (*item)->kind;
        if (!kind) {
            auto info = platform::stat_entry(frame.fd.get(), std::string(name));
            if (!info) continue;
            kind = info->kind;
        }
        path_.resize(frame.length);
        path_.append(name);
        if (*kind == platform::NodeKind::Regular) {
            if (ignored(path_, false)) continue;
            WalkedFile file { frame.fd.get(), name, std::string_view(path_).substr(project_offset_) };
            if (!visit(file)) return;
            continue;
        }
        if (*kind != platform::NodeKind::Directory) continue;
        if (ignored(path_, true)) continue;
        auto sub = platform::open_folder_for_listing(frame.fd.get(), std::string(name));
        if (!sub) continue;
        struct stat info { };
        if (::fstat(sub->get(), &info) != 0) continue;
        bool loops = false;
        for (const auto& open : stack)
            loops = loops || (open.device == info.st_dev && open.inode == info.st_ino);
        if (loops) continue; // a bind mount of a folder above
        path_ += '/';
        auto level = load_level(sub->get(), path_.size());
        bool has_level = level->has_rules();
        if (has_level) levels_.push_back(std::move(level));
        int sub_fd = sub->get();
        stack.push_back({ std::move(*sub), std::make_unique<platform::FolderListing>(sub_fd), path_.size(), has_level,
            info.st_dev, info.st_ino });
    }
}

} // namespace lv::agent::tools
