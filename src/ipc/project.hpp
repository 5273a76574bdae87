#pragma once
// Bodies of the project and project-file commands: the folder dialogs, the open project and the
// audit rows around file changes. Each runs on the blocking pool.

#include "db/projects.hpp"
#include "host/app_handle.hpp"
#include "state/app_state.hpp"
#include "workspace/open_project.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace lv::ipc {

// Records a picked folder as a project; none when the dialog was cancelled.
AppResult<std::optional<db::Project>> add_project(AppState& state, host::AppHandle& app, std::string_view window);

// Records a picked folder and makes it the open project that the file commands work on.
AppResult<std::optional<db::Project>> choose_project(AppState& state, host::AppHandle& app, std::string_view window);

// The file commands work only on the open project, and only when `project_id` names it.
AppResult<std::vector<workspace::ProjectEntry>> list_project_directory(
    AppState& state, std::string_view project_id, std::string_view path);
AppResult<workspace::FileContent> read_project_file(
    AppState& state, std::string_view project_id, std::string_view path);
AppResult<workspace::FileContent> save_project_file(AppState& state, std::string_view project_id, std::string_view path,
    std::string_view content, std::string_view revision);
AppResult<workspace::ProjectEntry> create_project_entry(AppState& state, std::string_view project_id,
    std::string_view directory, std::string_view name, workspace::EntryKind kind);

} // namespace lv::ipc
