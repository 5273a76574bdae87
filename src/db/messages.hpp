#pragma once
// Reading a conversation's messages, and its system row.
// Every operation takes the open connection; the caller holds the db lock for the call only.

#include "db/message_record.hpp"
#include "db/sqlite.hpp"
#include "util/app_error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::db {

// The conversation's rows in insertion order. An unknown conversation is Database.
AppResult<std::vector<Message>> list_conversation_messages(Connection& connection, std::string_view conversation_id);

// The content of the conversation's first 'system' row, or none.
AppResult<std::optional<std::string>> load_system_message(Connection& connection, std::string_view conversation_id);

// Rewrites every system row of the conversation; inserts one when it has none.
AppResult<void> save_environment_message(
    Connection& connection, std::string_view conversation_id, std::string_view content);

} // namespace lv::db
