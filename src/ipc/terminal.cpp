/*
 * Opens shells and keeps them in a map in the app state, where later commands find them by id.
 * Opening settles the folder, checks it and the room left, spawns the shell and only then stores
 * the session, so a failed step leaves no entry behind. Writing and resizing look the session up
 * under the map lock but do their work after it is released, so a slow shell doesn't hold up the
 * other terminals.
 */
#include "ipc/terminal.hpp"

#include "db/projects.hpp"
#include "platform/home_folder.hpp"
#include "util/try.hpp"
#include "util/uuid.hpp"

#include <filesystem>

namespace lv::ipc {

namespace {

constexpr const char* folder_missing_message
    = "This project folder no longer exists. Check that it wasn't moved or deleted.";
constexpr const char* limit_message = "Close a terminal before opening another.";
constexpr const char* paste_message = "Paste less than 1 MiB at a time.";

AppResult<std::filesystem::path> terminal_folder(AppState& state, const std::optional<std::string>& project_id)
{
    if (!project_id) {
        auto home = platform::home_folder();
        if (!home) return std::unexpected(AppError::state_unavailable());
        return *home;
    }
    // Released on return, before the folder is checked or a shell starts.
    auto db = TRY(lock_database(state));
    auto project = TRY(db::get_project(*db, *project_id));
    return std::filesystem::path(project.path);
}

AppResult<void> check_terminal_room(AppState& state)
{
    auto terminals = TRY(state.terminals.lock());
    // With a limit of 8, seven stored terminals leave room for one more and eight do not.
    if (terminals->size() >= terminal_limit) return std::unexpected(AppError::validation(limit_message));
    return {};
}

} // namespace

RecordJson to_json(const TerminalOpened& opened)
{
    RecordJson json = RecordJson::object();
    json["id"] = opened.id;
    return json;
}

AppResult<TerminalOpened> terminal_open(AppState& state, terminal::Shell shell,
    const std::optional<std::string>& project_id, std::uint16_t cols, std::uint16_t rows,
    std::shared_ptr<host::Channel> channel)
{
    auto folder = TRY(terminal_folder(state, project_id));
    std::error_code error;
    // The error code form gives a missing folder, a plain file and a failed look the same message
    // instead of an exception.
    if (!std::filesystem::is_directory(folder, error))
        return std::unexpected(AppError::validation(folder_missing_message));
    // Overlapping opens may pass this check together; the limit is not checked again at insertion.
    TRY_VOID(check_terminal_room(state));
    auto command = TRY(terminal::build_shell_command(shell, folder));
    auto session = TRY(terminal::spawn_terminal(command, cols, rows, std::move(channel)));
    TerminalOpened opened { new_uuid() };
    auto terminals = state.terminals.lock();
    if (!terminals) return std::unexpected(terminals.error()); // dropping the session kills the new shell
    (*terminals)->emplace(opened.id, std::move(session));
    return opened;
}

AppResult<std::shared_ptr<terminal::TerminalSession>> get_terminal(AppState& state, std::string_view id)
{
    auto terminals = TRY(state.terminals.lock());
    auto found = terminals->find(std::string(id));
    if (found == terminals->end()) return std::unexpected(AppError::validation(terminal::terminal_closed_message));
    // The copied pointer keeps the session object alive after the lock ends, even if a close
    // erases its entry meanwhile.
    return found->second;
}

AppResult<void> terminal_write(AppState& state, std::string_view id, std::string_view data)
{
    // Checked before anything is written, so an oversized paste is refused whole and not cut.
    if (data.size() > largest_terminal_write) return std::unexpected(AppError::validation(paste_message));
    // Only the input is held while writing, so a close meanwhile still ends the session at once.
    auto input = TRY(get_terminal(state, id))->input();
    return terminal::write_terminal(*input, data);
}

AppResult<void> resize_terminal(AppState& state, std::string_view id, std::uint16_t cols, std::uint16_t rows)
{
    auto session = TRY(get_terminal(state, id));
    return session->resize(cols, rows);
}

AppResult<void> close_terminal(AppState& state, std::string_view id)
{
    auto terminals = TRY(state.terminals.lock());
    // This drops the map's reference only; a resize under way holds another, and the session
    // object then lasts until that call returns.
    if (auto found = terminals->find(std::string(id)); found != terminals->end()) terminals->erase(found);
    return {};
}

AppResult<void> close_all_terminals(AppState& state)
{
    auto terminals = TRY(state.terminals.lock());
    terminals->clear();
    return {};
}

} // namespace lv::ipc
