#pragma once
// The text rules of project paths: what a relative path inside a project may look like.

#include "util/app_error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace lv::workspace {

inline constexpr const char* path_outside_project_message = "Choose a file or folder inside the open project.";

// The plain components of a valid project path ("" gives none). Empty components and a "." after
// the first are dropped; the caller keeps its own text for answers.
AppResult<std::vector<std::string>> project_path_components(std::string_view path);

// The path of `name` inside the project folder `folder` ("" for the project's own folder).
std::string join_project_path(std::string_view folder, std::string_view name);

} // namespace lv::workspace
