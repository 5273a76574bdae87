#pragma once
// Deciding whether a project folder has a repository the program may work on, and opening it.

#include "git/libgit2_handles.hpp"
#include "util/app_error.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lv::git {

inline constexpr const char* repository_read_message
    = "Git could not read this repository. Refresh changes or check the repository outside the app.";
inline constexpr const char* not_a_repository_message
    = "This folder is not a Git repository yet. Initialize Git first.";

// Every unexpected libgit2 failure; libgit2's own text is never shown.
AppError repository_read_error();
AppError not_a_repository_error();

// The working repository whose working folder is exactly `path`; none when there is no repository
// at the folder or above it (or only a bare one above it). A working repository above the folder,
// a bare one at it, or a working folder elsewhere is refused with its message.
AppResult<std::optional<RepositoryHandle>> open_project_repository(std::string_view path);

// The working folder libgit2 reports, with its trailing separator; none for a bare repository.
std::optional<std::string> repository_workdir(git_repository* repository);

} // namespace lv::git
