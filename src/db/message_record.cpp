/*
 * Converts messages between their stored row, the Message struct and JSON, and measures their
 * size. Two name tables serve both directions: map_message_row turns stored names into enum
 * values, and to_json turns them back into the same names. The row reader is strict about role and
 * status but lenient about blocks.
 */
#include "db/message_record.hpp"

#include "db/record_object.hpp"
#include "util/try.hpp"

#include <array>
#include <utility>

namespace lv::db {

namespace {

// Read in both directions, so each value and each name may appear only once. A new Role needs an
// entry here, or role_name returns an empty text for it and a row holding its name is refused.
constexpr std::array<std::pair<Role, std::string_view>, 4> role_names = { {
    { Role::System, "system" },
    { Role::User, "user" },
    { Role::Assistant, "assistant" },
    { Role::Tool, "tool" },
} };

constexpr std::array<std::pair<MessageStatus, std::string_view>, 5> status_names = { {
    { MessageStatus::Pending, "pending" },
    { MessageStatus::Streaming, "streaming" },
    { MessageStatus::Complete, "complete" },
    { MessageStatus::Failed, "failed" },
    { MessageStatus::Cancelled, "cancelled" },
} };

template <class T> RecordJson optional_json(const std::optional<T>& value)
{
    return value ? RecordJson(*value) : RecordJson(nullptr);
}

} // namespace

std::string_view role_name(Role role)
{
    for (auto [value, name] : role_names)
        if (value == role) return name;
    return {};
}

std::string_view status_name(MessageStatus status)
{
    for (auto [value, name] : status_names)
        if (value == status) return name;
    return {};
}

std::optional<Role> role_from_name(std::string_view name)
{
    // An exact comparison: "user" is found, "User" is not.
    for (auto [value, known] : role_names)
        if (known == name) return value;
    return std::nullopt;
}

std::optional<MessageStatus> status_from_name(std::string_view name)
{
    for (auto [value, known] : status_names)
        if (known == name) return value;
    return std::nullopt;
}

RecordJson to_json(const Message& message)
{
    RecordJson json = record_object(10);
    // Keys come out in the order they are first assigned, so the order of these lines is the order
    // of the output.
    json["id"] = message.id;
    json["conversationId"] = message.conversation_id;
    json["role"] = role_name(message.role);
    json["content"] = message.content;
    json["model"] = optional_json(message.model);
    json["status"] = status_name(message.status);
    json["errorMessage"] = optional_json(message.error_message);
    json["inputTokens"] = optional_json(message.input_tokens);
    json["outputTokens"] = optional_json(message.output_tokens);
    // An empty block list stays a list; only a message without blocks gives null.
    json["blocks"] = message.blocks ? to_json(*message.blocks) : RecordJson(nullptr);
    return json;
}

RecordJson to_json(const std::vector<Message>& messages)
{
    RecordJson json = RecordJson::array();
    json.get_ref<RecordJson::array_t&>().reserve(messages.size());
    for (const auto& message : messages)
        json.push_back(to_json(message));
    return json;
}

// Columns are taken by position, so a SELECT feeding this has to keep the ten columns in this
// order. The first column that fails ends the read and no partial Message is returned.
AppResult<Message> map_message_row(const Statement& row)
{
    Message message;
    message.id = TRY(row.text(0));
    message.conversation_id = TRY(row.text(1));
    auto role = role_from_name(TRY(row.text(2)));
    // A name outside the table fails the whole row rather than falling back to the struct's
    // default of User.
    if (!role) return std::unexpected(AppError::database("unknown message role"));
    message.role = *role;
    message.content = TRY(row.text(3));
    message.model = TRY(row.optional_text(4));
    auto status = status_from_name(TRY(row.text(5)));
    if (!status) return std::unexpected(AppError::database("unknown message status"));
    message.status = *status;
    message.error_message = TRY(row.optional_text(6));
    message.input_tokens = TRY(row.optional_integer(7));
    message.output_tokens = TRY(row.optional_integer(8));
    if (auto text = TRY(row.optional_text(9))) {
        // When parsing fails, blocks keeps its initial empty state, so the message reads as if the
        // column were NULL and its content is still available.
        if (auto blocks = parse_blocks(*text)) message.blocks = std::move(*blocks);
    }
    return message;
}

std::size_t message_size(const Message& message)
{
    // Bytes, not characters: content of 5 bytes with blocks whose text takes 20 gives 25.
    std::size_t size = message.content.size();
    if (message.blocks) {
        auto text = blocks_text(*message.blocks);
        // Blocks that cannot be written are refused when saved; their size is still counted.
        size += text ? text->size() : dump_json(to_json(*message.blocks)).size();
    }
    return size;
}

} // namespace lv::db
