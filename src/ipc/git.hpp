#pragma once
// Bodies of the git commands: each looks the project up, opens its folder for the one call and
// runs the git area's operation on it. They block; the dispatcher runs them on the task pool.

#include "git/action.hpp"
#include "git/diff.hpp"
#include "git/git_status.hpp"
#include "git/pull_request.hpp"
#include "util/app_error.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lv {
struct AppState;
}

namespace lv::ipc {

AppResult<std::optional<git::GitStatus>> git_snapshot_task(AppState& state, std::string_view project_id);
AppResult<std::optional<git::GitStatus>> git_run_task(
    AppState& state, std::string_view project_id, const git::Action& action);
AppResult<git::DiffText> git_diff_task(
    AppState& state, std::string_view project_id, std::string_view path, git::DiffSide side);
AppResult<std::string> git_pull_request_task(
    AppState& state, std::string_view project_id, const git::PullRequest& request);

} // namespace lv::ipc
