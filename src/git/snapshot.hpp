#pragma once
// The status snapshot of a project's repository: branch, HEAD, changes, branches, upstream, origin.

#include "git/git_status.hpp"
#include "git/status_scan.hpp"
#include "util/app_error.hpp"
#include "workspace/open_project.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lv::git {

inline constexpr std::size_t max_snapshot_changes = 5000;

// None when the project folder has no repository.
AppResult<std::optional<GitStatus>> repository_snapshot(
    const workspace::OpenProject& project, const StatusScanOptions& scan = {});

// The snapshot of a repository already opened with open_project_repository for `project_path`.
AppResult<GitStatus> snapshot_of(
    git_repository* repository, std::string_view project_path, const StatusScanOptions& scan = {});

// The labels of one status entry; its path is the old side's, lossily decoded when it is not UTF-8.
GitFileChange git_change_from_status(const git_status_entry& entry);

// "origin"'s URL without user information.
std::string remote_display_url(std::string_view url);

} // namespace lv::git
