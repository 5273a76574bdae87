#pragma once
// Message: one stored row of a conversation as the program and the page handle it.

#include "db/block_record.hpp"
#include "db/sqlite.hpp"
#include "util/app_error.hpp"
#include "util/json.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::db {

enum class Role { System, User, Assistant, Tool };
enum class MessageStatus { Pending, Streaming, Complete, Failed, Cancelled };

// "system", "user", "assistant", "tool" and "pending", "streaming", "complete", "failed", "cancelled".
std::string_view role_name(Role role);
std::string_view status_name(MessageStatus status);
std::optional<Role> role_from_name(std::string_view name);
std::optional<MessageStatus> status_from_name(std::string_view name);

struct Message {
    std::string id;
    std::string conversation_id;
    Role role = Role::User;
    std::string content;
    std::optional<std::string> model;
    MessageStatus status = MessageStatus::Complete;
    std::optional<std::string> error_message;
    std::optional<std::int64_t> input_tokens;
    std::optional<std::int64_t> output_tokens;
    std::optional<std::vector<Block>> blocks;
    bool operator==(const Message&) const = default;
};

// Every key always present, null for an absent value, in declared order:
// id, conversationId, role, content, model, status, errorMessage, inputTokens, outputTokens, blocks.
RecordJson to_json(const Message& message);
RecordJson to_json(const std::vector<Message>& messages);

// Reads a row selected as "id, conversation_id, role, content, model, status, error_message,
// input_tokens, output_tokens, blocks". Blocks that do not read as a block list give null blocks.
AppResult<Message> map_message_row(const Statement& row);

// Bytes of the content plus, when there are blocks, bytes of their compact JSON text.
std::size_t message_size(const Message& message);

} // namespace lv::db
