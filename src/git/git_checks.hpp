#pragma once
// Checks of the values the git commands take from the user interface: paths, names, remote URLs.

#include "util/app_error.hpp"
#include "workspace/open_project.hpp"

#include <cstddef>
#include <string_view>

namespace lv::git {

inline constexpr std::size_t max_git_path_bytes = 4096;
inline constexpr std::size_t max_git_name_bytes = 1024;

// A changed-file path: plain relative names, no ".git" component, no ":" or "\", no control
// character, no link on the way ("Choose a changed file inside the project." otherwise).
AppResult<void> validate_git_path(const workspace::OpenProject& project, std::string_view path);

// A branch name, base branch or URL: 1 to 1,024 bytes, no leading "-", no white space, no control
// character; otherwise "Enter a valid {noun}.".
AppResult<void> validate_git_name(std::string_view value, std::string_view noun);

// The form of a remote URL: https://, ssh:// or user@host:path, and never "::" (remote helpers).
AppResult<void> validate_remote_url_form(std::string_view url);

} // namespace lv::git
