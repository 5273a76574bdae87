#pragma once
// The link walk: resolving a project path beneath the folder handle, one component at a time.

#include "platform/folder_handle.hpp"
#include "util/app_error.hpp"
#include "workspace/open_project.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace lv::workspace {

inline constexpr const char* editor_link_message = "Linked files and folders cannot be opened in this editor.";

// Where a walked path ends: the folder holding its last component, and that component.
struct ResolvedPath {
    platform::UniqueFd owned_parent; // the parent's handle, unless the parent is the project folder
    int parent = -1; // the handle to use: owned_parent's, or the project folder's
    std::string name; // the last component; empty for the project folder itself
    platform::NodeInfo node; // the entry itself, never a link
    std::vector<std::string> components;
};

// The strict walk: validates, then every component must exist and none may be a link. Each
// folder on the way is opened with O_NOFOLLOW, so a link swapped in meanwhile is never followed.
AppResult<ResolvedPath> walk_project_path(const OpenProject& project, std::string_view path);

// FileSystem carrying the I/O error.
AppError io_failure(std::error_code error);

} // namespace lv::workspace
