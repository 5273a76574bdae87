#pragma once
// The reply rows the conversation engine writes: the user row and its assistant row, the final
// state of an assistant row, and the tool rows between turns.
// Every operation takes the open connection; the caller holds the db lock for the call only.

#include "db/block_record.hpp"
#include "db/message_record.hpp"
#include "db/sqlite.hpp"
#include "util/app_error.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

namespace lv::db {

inline constexpr std::size_t longest_user_text = 65536; // bytes, after trimming
inline constexpr std::size_t most_rows_at_reply = 999;
inline constexpr std::size_t largest_conversation = 1048576; // bytes of message size
inline constexpr std::string_view reply_provider = "lumavell";

struct BegunReply {
    Message user;
    Message assistant; // 'streaming', empty content
    std::vector<Message> history; // the 'complete' rows before, then a copy of `user`
};

// Stores the trimmed user text and a 'streaming' assistant row in one transaction, and titles a
// conversation still called "New conversation" after the text.
// Validation: "Write a message between 1 and 65,536 bytes.", "Wait for this conversation's
// response to finish.", "This conversation has reached its size limit. Start a new conversation.".
AppResult<BegunReply> begin_reply(
    Connection& connection, std::string_view conversation_id, std::string_view text, std::string_view model);

// Replaces the content of a row that is still 'streaming'; any other row stays unchanged.
AppResult<void> flush_streaming_content(Connection& connection, std::string_view message_id, std::string_view content);

// Writes the row's final content, status, error message, tokens and blocks, touches the
// conversation's updated_at and audits the status, in one transaction. A row that no longer
// exists is NotFound and nothing is written. May run twice for one row.
AppResult<void> finish_reply(Connection& connection, const Message& assistant);

struct ContinuedReply {
    Message tool; // the results, parent the finished assistant row
    Message assistant; // the next 'streaming' row, parent the tool row
};

// Stores the tool results and the next assistant row in one transaction, before a further turn.
AppResult<ContinuedReply> continue_reply(
    Connection& connection, const Message& assistant, const std::vector<Block>& results);

// Stores only the tool row, when the reply ends after tool calls. No transaction, no audit row.
AppResult<Message> insert_tool_results(
    Connection& connection, const Message& assistant, const std::vector<Block>& results);

} // namespace lv::db
