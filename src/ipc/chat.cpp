#include "ipc/chat.hpp"

#include "db/conversations.hpp"
#include "db/messages.hpp"
#include "state/app_state.hpp"
#include "state/workspace_event.hpp"
#include "util/try.hpp"

namespace lv::ipc {

namespace {

// Runs one store operation under the db lock, releasing it before returning.
template <class Operation> auto with_database(AppState& state, Operation&& operation)
{
    using Result = decltype(operation(std::declval<db::Connection&>()));
    auto guard = lock_database(state);
    if (!guard) return Result(std::unexpected(guard.error()));
    return operation(**guard);
}

// Emits after a successful change; the lock is already released here.
template <class T> AppResult<T> announce(host::AppHandle& app, AppResult<T> result)
{
    if (result) emit_workspace_changed(app);
    return result;
}

// Refuses with `message` while a reply runs for the conversation. The replies lock is released
// before the caller takes the db lock: the two are never held together.
AppResult<void> refuse_while_replying(AppState& state, std::string_view id, std::string_view message)
{
    auto replies = TRY(state.active_replies->lock());
    if (replies->contains(std::string(id))) return std::unexpected(AppError::validation(std::string(message)));
    return {};
}

} // namespace

AppResult<JsonText> workspace_snapshot(AppState& state)
{
    // Between pages a command that waits for the store goes first; the rows are put in order and
    // written out once the lock is released.
    auto rows = [&]() -> AppResult<db::SnapshotRows> {
        auto db = TRY(lock_database(state));
        return db::read_snapshot_rows(*db, [&db] { return db.yield(); });
    }();
    if (!rows) return std::unexpected(rows.error());
    return db::write_snapshot_rows(std::move(*rows));
}

AppResult<std::vector<std::string>> search_conversations(AppState& state, std::string_view query)
{
    return with_database(
        state, [&](db::Connection& connection) { return db::db_search_conversations(connection, query); });
}

AppResult<db::Conversation> create_conversation(
    AppState& state, host::AppHandle& app, const std::optional<std::string>& project_id)
{
    return announce(app, with_database(state, [&](db::Connection& connection) {
        return db::db_create_conversation(connection, project_id);
    }));
}

AppResult<db::Conversation> rename_conversation(
    AppState& state, host::AppHandle& app, std::string_view id, std::string_view title)
{
    return announce(app, with_database(state, [&](db::Connection& connection) {
        return db::db_rename_conversation(connection, id, title);
    }));
}

AppResult<void> move_conversation(
    AppState& state, host::AppHandle& app, std::string_view id, const std::optional<std::string>& project_id)
{
    // A running reply keeps the project it opened; moving the conversation under it would show its
    // edits and questions under another project.
    TRY_VOID(refuse_while_replying(state, id, db::stop_reply_before_move_message));
    return announce(app, with_database(state, [&](db::Connection& connection) {
        return db::db_move_conversation(connection, id, project_id);
    }));
}

AppResult<void> set_conversation_pinned(AppState& state, host::AppHandle& app, std::string_view id, bool pinned)
{
    return announce(app, with_database(state, [&](db::Connection& connection) {
        return db::db_pin_conversation(connection, id, pinned);
    }));
}

AppResult<void> delete_conversation(AppState& state, host::AppHandle& app, std::string_view id)
{
    TRY_VOID(refuse_while_replying(state, id, db::stop_reply_before_delete_message));
    return announce(app,
        with_database(state, [&](db::Connection& connection) { return db::db_delete_conversation(connection, id); }));
}

AppResult<std::vector<db::Message>> list_messages(AppState& state, std::string_view conversation_id)
{
    return with_database(
        state, [&](db::Connection& connection) { return db::list_conversation_messages(connection, conversation_id); });
}

AppResult<void> set_theme(AppState& state, host::AppHandle& app, std::string_view theme)
{
    return announce(
        app, with_database(state, [&](db::Connection& connection) { return db::store_theme(connection, theme); }));
}

} // namespace lv::ipc
