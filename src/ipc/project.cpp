/*
 * Handles picking project folders and working on files in the open project. add_project and
 * choose_project store the picked folder, and choose_project also swaps it in as the shared open
 * project. The file commands keep that project locked while they work; saving and creating also
 * write audit rows around the change. Where both locks are held, the open-project lock is taken
 * first and the database lock second. choose_project has released the database before it locks the
 * open project, so it never holds them in the opposite order.
 */
#include "ipc/project.hpp"

#include "state/workspace_event.hpp"
#include "util/try.hpp"

#include <memory>
#include <string>

namespace lv::ipc {

namespace {

using workspace::OpenProject;
using OpenProjectGuard = runtime::Guarded<std::shared_ptr<const OpenProject>>::Guard;

constexpr const char* add_dialog_title = "Add a project folder";
constexpr const char* open_dialog_title = "Open a project folder";
constexpr const char* local_folder_message = "Choose a local project folder.";
constexpr const char* project_changed_message = "The open project changed. Choose the file again.";
constexpr const char* save_unrecorded_warning
    = "Your file was saved, but its activity record could not be completed. Restart the app before editing more files.";
constexpr const char* create_unrecorded_message
    = "The item was created, but its activity record could not be saved. Refresh files before trying again.";

// The picked folder's path, none when cancelled. A pick that is no local path (the dialog hands
// back a location such as "sftp://host/x") is refused.
AppResult<std::optional<std::string>> pick_project_folder(
    host::AppHandle& app, const char* title, std::string_view window)
{
    auto picked = app.pick_folder(host::FolderDialog { title, std::string(window) });
    if (!picked) return std::optional<std::string>();
    if (!picked->is_absolute()) return std::unexpected(AppError::validation(local_folder_message));
    return std::optional<std::string>(picked->native());
}

AppResult<db::Project> store_project(AppState& state, const std::string& folder)
{
    auto db = TRY(lock_database(state));
    return db::db_add_project(*db, folder);
}

// Holds the open-project lock for the whole file operation when `project_id` names the open project.
AppResult<OpenProjectGuard> lock_open_project(AppState& state, std::string_view project_id)
{
    auto guard = TRY(state.open_project->lock());
    // The pointer is null until a project is opened. Comparing ids keeps a command meant for an
    // earlier project from touching files in the one opened since.
    if (!*guard || (*guard)->id != project_id) return std::unexpected(AppError::validation(project_changed_message));
    return guard;
}

using AuditInsert = AppResult<void> (*)(db::Connection&, std::string_view, std::string_view);

// Takes and releases the database lock on each call, so nothing is held between the two rows of a
// change.
AppResult<void> audit(AppState& state, AuditInsert insert, const std::string& target, std::string_view result)
{
    auto db = TRY(lock_database(state));
    return insert(*db, target, result);
}

// The "requested" row, the change itself with no database lock held, then "success" or "failed".
// Answers the change's result and whether the second row was written.
template <class T, class Change>
AppResult<std::pair<T, bool>> audited_change(
    AppState& state, AuditInsert insert, const std::string& target, Change&& change)
{
    // If this row cannot be written, the change is not run at all.
    TRY_VOID(audit(state, insert, target, "requested"));
    // Kept as a result instead of returning early on error, so that a failed change also gets its
    // second row.
    AppResult<T> result = change();
    bool recorded = audit(state, insert, target, result ? "success" : "failed").has_value();
    // The change's own error wins here, even when the "failed" row could not be written either.
    if (!result) return std::unexpected(std::move(result.error()));
    return std::pair<T, bool>(std::move(*result), recorded);
}

} // namespace

AppResult<std::optional<db::Project>> add_project(AppState& state, host::AppHandle& app, std::string_view window)
{
    auto picked = TRY(pick_project_folder(app, add_dialog_title, window));
    // Cancelling is a success without a project: nothing is stored and no event is sent.
    if (!picked) return std::optional<db::Project>();
    auto stored = TRY(store_project(state, *picked));
    emit_workspace_changed(app);
    return std::optional<db::Project>(std::move(stored));
}

AppResult<std::optional<db::Project>> choose_project(AppState& state, host::AppHandle& app, std::string_view window)
{
    auto picked = TRY(pick_project_folder(app, open_dialog_title, window));
    if (!picked) return std::optional<db::Project>();
    // Opening comes before storing, so a folder that cannot be opened leaves no project row
    // behind.
    auto opened = TRY(workspace::open_project_folder(*picked));
    auto stored = TRY(store_project(state, *picked));
    // The stored id, with the name and path as picked, even where the stored row's text differs.
    opened.id = stored.id;
    // Copied now because `opened` is moved from in the next step.
    db::Project answer { opened.id, opened.name, opened.path };

    auto replacement = std::make_shared<const OpenProject>(std::move(opened));
    {
        // Waits for a file command that is still running, since those hold this lock to their end.
        // After the swap `replacement` holds the previous project, or null if there was none.
        auto open = TRY(state.open_project->lock());
        std::swap(*open, replacement);
    }
    // The previous project's folder handle closes here, outside the lock.
    replacement.reset();
    emit_workspace_changed(app);
    return std::optional<db::Project>(std::move(answer));
}

AppResult<std::vector<workspace::ProjectEntry>> list_project_directory(
    AppState& state, std::string_view project_id, std::string_view path)
{
    auto open = TRY(lock_open_project(state, project_id));
    return workspace::list_directory(**open, path);
}

AppResult<workspace::FileContent> read_project_file(AppState& state, std::string_view project_id, std::string_view path)
{
    auto open = TRY(lock_open_project(state, project_id));
    return workspace::read_text_file(**open, path);
}

AppResult<workspace::FileContent> save_project_file(AppState& state, std::string_view project_id, std::string_view path,
    std::string_view content, std::string_view revision)
{
    auto open = TRY(lock_open_project(state, project_id));
    // The reference stays valid while `open` is held, because choose_project needs the same lock
    // to replace the project.
    const OpenProject& project = **open;
    // A label for the audit rows, not a path to open: "/p" and "src/a.txt" give "/p / src/a.txt".
    std::string target = project.path + " / " + std::string(path);
    auto [saved, recorded] = TRY(audited_change<workspace::FileContent>(state, db::db_audit_file_save, target,
        [&] { return workspace::save_text_file(project, path, content, revision); }));
    // The file is already written at this point, so the missing row is reported as a warning on a
    // successful answer, not as an error.
    if (!recorded) saved.warning = save_unrecorded_warning;
    return saved;
}

AppResult<workspace::ProjectEntry> create_project_entry(AppState& state, std::string_view project_id,
    std::string_view directory, std::string_view name, workspace::EntryKind kind)
{
    auto open = TRY(lock_open_project(state, project_id));
    const OpenProject& project = **open;
    std::string target = project.path + " / " + std::string(directory) + "/" + std::string(name);
    auto [created, recorded] = TRY(audited_change<workspace::ProjectEntry>(state, db::db_audit_file_create, target,
        [&] { return workspace::create_entry(project, directory, name, kind); }));
    // Unlike a save, this answers with an error although the item exists and stays. The message
    // therefore asks for a refresh before another try.
    if (!recorded) return std::unexpected(AppError::validation(create_unrecorded_message));
    return created;
}

} // namespace lv::ipc
