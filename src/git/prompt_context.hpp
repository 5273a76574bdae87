#pragma once
// A short plain-text summary of a project's repository for the model's system prompt.

#include "util/app_error.hpp"
#include "workspace/open_project.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace lv::git {

inline constexpr std::size_t prompt_change_lines = 40;
inline constexpr std::size_t prompt_commit_steps = 5;

// The branch, the main branch, the changes and the latest commits, every line ending with "\n";
// none when the project folder has no repository. Blocking and read-only. The caller places the
// text between "\n<git>\n" and "</git>", so no value written here can close that section or start
// a line of its own.
AppResult<std::optional<std::string>> git_prompt_context(const workspace::OpenProject& project);

} // namespace lv::git
