#pragma once
// Conversation statements: create, rename, move, pin, delete, search, and a conversation's project.

#include "db/conversation_record.hpp"
#include "db/projects.hpp"
#include "db/sqlite.hpp"
#include "util/app_error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::db {

// Refusals of a delete or a move while the conversation's reply runs, checked in memory and in the store.
inline constexpr std::string_view stop_reply_before_delete_message
    = "Stop this conversation's response before deleting it.";
inline constexpr std::string_view stop_reply_before_move_message
    = "Stop this conversation's response before moving it.";

// Each changing operation runs in one transaction with its audit row. The caller holds the db lock.

// A conversation titled "New conversation" in the given project (which must exist) or in none.
AppResult<Conversation> db_create_conversation(Connection& connection, const std::optional<std::string>& project_id);

// The title is trimmed and must hold 1 to 120 characters and no control character.
// An id no row has is NotFound.
AppResult<Conversation> db_rename_conversation(Connection& connection, std::string_view id, std::string_view title);

// None takes the conversation out of every project. Refused while the conversation holds a
// 'pending' or 'streaming' row. An id no row has is NotFound.
AppResult<void> db_move_conversation(
    Connection& connection, std::string_view id, const std::optional<std::string>& project_id);

AppResult<void> db_pin_conversation(Connection& connection, std::string_view id, bool pinned);

// Refused while the conversation holds a 'pending' or 'streaming' row. An id no row has is NotFound.
AppResult<void> db_delete_conversation(Connection& connection, std::string_view id);

// Ids of conversations whose title holds the query (ASCII case folded) or with a message
// matching it as one full-text phrase; newest updated_at first.
AppResult<std::vector<std::string>> db_search_conversations(Connection& connection, std::string_view query);

// The project the conversation belongs to, or none. An unknown conversation is Database.
AppResult<std::optional<Project>> load_conversation_with_project(Connection& connection, std::string_view id);

} // namespace lv::db
