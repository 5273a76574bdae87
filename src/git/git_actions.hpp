#pragma once
// Git actions: the checks of each action, its fixed git command lines, and the snapshot after it.

#include "git/action.hpp"
#include "git/git_status.hpp"
#include "git/status_scan.hpp"
#include "util/app_error.hpp"
#include "workspace/open_project.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::git {

inline constexpr std::size_t max_action_paths = 5000;
inline constexpr std::size_t max_commit_message_bytes = 65536;
inline constexpr const char* git_not_installed_message
    = "Git is not installed. Install Git from https://git-scm.com/downloads, then try again.";

using GitArgs = std::vector<std::string>;

// Runs the action and answers the snapshot taken after it (none when there is no repository).
AppResult<std::optional<GitStatus>> run_git_action(
    const workspace::OpenProject& project, const Action& action, const StatusScanOptions& scan = {});

// The argument list after the fixed prefix; never for Discard.
GitArgs git_action_args(const Action& action, bool has_upstream);

// Restore of the tracked paths, then clean of the untracked ones; each only when it has paths.
AppResult<std::vector<GitArgs>> discard_commands(const workspace::OpenProject& project,
    const std::vector<GitFileChange>& changes, const std::vector<std::string>& paths);

// Runs git with the fixed prefix in the folder (the handle, when given, wins over the path text).
// The standard output of a successful run is dropped.
AppResult<void> run_git(std::string_view working_folder, const GitArgs& args, int folder_handle = -1);

} // namespace lv::git
