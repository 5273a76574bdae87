#pragma once
// Bodies of the workspace, conversation, message and theme commands. Each takes the db lock for
// its statements only and, after a change, emits "workspace-changed" once the lock is released.

#include "db/conversation_record.hpp"
#include "db/message_record.hpp"
#include "db/workspace_snapshot.hpp"
#include "host/app_handle.hpp"
#include "util/app_error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {
struct AppState;
}

namespace lv::ipc {

// The snapshot already written as the answer's JSON text. The db lock is let go between pages
// of conversations to whoever waits for it.
AppResult<JsonText> workspace_snapshot(AppState& state);
AppResult<std::vector<std::string>> search_conversations(AppState& state, std::string_view query);

AppResult<db::Conversation> create_conversation(
    AppState& state, host::AppHandle& app, const std::optional<std::string>& project_id);
AppResult<db::Conversation> rename_conversation(
    AppState& state, host::AppHandle& app, std::string_view id, std::string_view title);
AppResult<void> move_conversation(
    AppState& state, host::AppHandle& app, std::string_view id, const std::optional<std::string>& project_id);
AppResult<void> set_conversation_pinned(AppState& state, host::AppHandle& app, std::string_view id, bool pinned);
// Refused while a reply runs for the conversation.
AppResult<void> delete_conversation(AppState& state, host::AppHandle& app, std::string_view id);

AppResult<std::vector<db::Message>> list_messages(AppState& state, std::string_view conversation_id);
AppResult<void> set_theme(AppState& state, host::AppHandle& app, std::string_view theme);

} // namespace lv::ipc
