/*
 * Opens a project folder as a handle and resolves relative paths against that handle, looking up
 * one component at a time. The strict and the Git callers share one loop: the first fail on a
 * missing component, the second accept it, and they pass different messages for links. The text of
 * a path is checked by project_path_components before the disk is touched, so the loop sees
 * neither ".." nor a leading slash. Failed platform calls come back as file system errors, broken
 * path rules and links as validation errors.
 */
#include "workspace/folder_access.hpp"

#include "util/try.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"
#include "workspace/project_paths.hpp"

#include <filesystem>

namespace lv::workspace {

namespace {

constexpr const char* unicode_folder_message = "Choose a folder with a Unicode path.";
constexpr const char* git_link_message = "Linked files and folders cannot be read in Git review.";
constexpr const char* not_a_folder_message = "Choose a folder inside the open project.";

// The last component of a folder path; none for a root or a path ending in "..".
std::optional<std::string> last_component(std::string_view path)
{
    // Overwritten by every part that counts, so "/home/docs/" gives "docs" and "a/." gives "a",
    // while "/" leaves it unset.
    std::optional<std::string_view> last;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (!part.empty() && part != ".") last = part;
    }
    if (!last || *last == "..") return std::nullopt;
    return std::string(*last);
}

enum class WalkEnd { Complete, Missing };

// Walks the components beneath the project folder. With `lenient`, a component that does not exist
// (or cannot, because a file stands where a folder should) ends the walk as Missing.
AppResult<WalkEnd> walk(const OpenProject& project, std::vector<std::string> components, bool lenient,
    const char* link_message, ResolvedPath& out)
{
    // Borrowed from the project: as long as owned_parent is empty, the result is usable only while
    // the project keeps its folder open.
    out.parent = project.folder.get();
    out.components = std::move(components);
    if (out.components.empty()) {
        auto node = platform::stat_entry(out.parent, "");
        if (!node) return std::unexpected(io_failure(node.error()));
        out.node = *node;
        return WalkEnd::Complete;
    }
    for (std::size_t i = 0; i < out.components.size(); ++i) {
        const std::string& component = out.components[i];
        auto node = platform::stat_entry(out.parent, component);
        if (!node) {
            if (lenient
                && (node.error() == std::errc::no_such_file_or_directory || node.error() == std::errc::not_a_directory))
                return WalkEnd::Missing;
            return std::unexpected(io_failure(node.error()));
        }
        // Tested before the last-component branch, so a link is refused at the end of a path as
        // well as in the middle, in both modes.
        if (node->kind == platform::NodeKind::Link) return std::unexpected(AppError::validation(link_message));
        if (i + 1 == out.components.size()) {
            out.name = component;
            out.node = *node;
            break;
        }
        // With "a.txt/b" and a.txt a plain file, the lenient walk ends here instead of failing
        // when it tries to open a.txt as a folder.
        if (lenient && node->kind != platform::NodeKind::Directory) return WalkEnd::Missing;
        auto next = platform::open_subfolder(out.parent, component);
        if (!next) return std::unexpected(io_failure(next.error()));
        // The previous handle is replaced after the open that needed it; parent must then be read
        // again, since it still holds the old number.
        out.owned_parent = std::move(*next);
        out.parent = out.owned_parent.get();
    }
    return WalkEnd::Complete;
}

} // namespace

AppError io_failure(std::error_code error)
{
    return AppError::file_system(error);
}

AppResult<OpenProject> open_project_folder(std::string_view path)
{
    auto folder = platform::open_folder_path(std::string(path));
    if (!folder) return std::unexpected(io_failure(folder.error()));
    // Runs after the open, so a path that cannot be opened reports the I/O error even when it is
    // not UTF-8 either.
    if (!is_valid_utf8(path)) return std::unexpected(AppError::validation(unicode_folder_message));
    OpenProject project;
    project.id = new_uuid();
    project.name = last_component(path).value_or(std::string(path));
    project.path = std::string(path);
    project.folder = std::move(*folder);
    return project;
}

AppResult<ResolvedPath> walk_project_path(const OpenProject& project, std::string_view path)
{
    auto components = TRY(project_path_components(path));
    ResolvedPath resolved;
    // The WalkEnd can be dropped because Missing is returned in lenient mode alone.
    TRY(walk(project, std::move(components), false, editor_link_message, resolved));
    return resolved;
}

AppResult<void> resolve_project_file(const OpenProject& project, std::string_view path)
{
    TRY(walk_project_path(project, path));
    return {};
}

AppResult<void> check_git_path_links(const OpenProject& project, std::string_view path)
{
    auto components = TRY(project_path_components(path));
    ResolvedPath resolved;
    TRY(walk(project, std::move(components), true, git_link_message, resolved));
    return {};
}

AppResult<std::string> resolve_project_folder(const OpenProject& project, std::string_view path)
{
    if (path.empty()) return project.path;
    auto resolved = TRY(walk_project_path(project, path));
    if (resolved.node.kind != platform::NodeKind::Directory)
        return std::unexpected(AppError::validation(not_a_folder_message));
    // The walk has already refused a leading "/", which matters here: joining with an absolute
    // path would discard the project's own path.
    return (std::filesystem::path(project.path) / std::filesystem::path(path)).string();
}

} // namespace lv::workspace
