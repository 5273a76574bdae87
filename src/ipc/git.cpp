/*
 * Runs one git operation on a saved project given by its id. Each task turns the id into a freshly
 * opened folder through open_saved_project, returns early if that fails, and otherwise passes on
 * the git function's result unchanged. No database lock is held while the folder is opened or git
 * works.
 */
#include "ipc/git.hpp"

#include "db/projects.hpp"
#include "git/git_actions.hpp"
#include "git/snapshot.hpp"
#include "state/app_state.hpp"
#include "util/try.hpp"
#include "workspace/open_project.hpp"

namespace lv::ipc {

namespace {

// A folder handle for this call only; never the open project of the file commands.
AppResult<workspace::OpenProject> open_saved_project(AppState& state, std::string_view project_id)
{
    // Declared outside the block so that the row outlives the lock.
    db::Project project;
    {
        auto connection = TRY(lock_database(state));
        project = TRY(db::get_project(*connection, project_id));
    } // the lock covers the lookup only
    auto opened = TRY(workspace::open_project_folder(project.path));
    // open_project_folder is given only a path, so the id has to come from the stored row; name
    // and path follow that row too.
    opened.id = project.id;
    opened.name = project.name;
    opened.path = project.path;
    return opened;
}

} // namespace

AppResult<std::optional<git::GitStatus>> git_snapshot_task(AppState& state, std::string_view project_id)
{
    auto project = TRY(open_saved_project(state, project_id));
    return git::repository_snapshot(project);
}

AppResult<std::optional<git::GitStatus>> git_run_task(
    AppState& state, std::string_view project_id, const git::Action& action)
{
    auto project = TRY(open_saved_project(state, project_id));
    return git::run_git_action(project, action);
}

AppResult<git::DiffText> git_diff_task(
    AppState& state, std::string_view project_id, std::string_view path, git::DiffSide side)
{
    auto project = TRY(open_saved_project(state, project_id));
    return git::diff_file(project, path, side);
}

AppResult<std::string> git_pull_request_task(
    AppState& state, std::string_view project_id, const git::PullRequest& request)
{
    auto project = TRY(open_saved_project(state, project_id));
    return git::create_pull_request(project, request);
}

} // namespace lv::ipc
