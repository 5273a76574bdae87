/*
 * Turns one row of the conversations table into a Conversation, a JSON value or JSON text.
 * db_get_conversation prepares the lookup, steps once and hands the row to map_conversation_row;
 * both to_json overloads share one template, while append_conversation_row_json goes from row to
 * text and builds neither. The readers take columns by position, so the SELECT list, the indexes 0
 * to 5 and the order of conversation_keys have to change together.
 */
#include "db/conversation_record.hpp"

#include "db/record_object.hpp"
#include "util/json_text.hpp"
#include "util/try.hpp"

namespace lv::db {

namespace {

// The one writer of both forms. The object is built in place: the snapshot writes thousands.
template <class C> RecordJson conversation_json(C&& conversation)
{
    RecordJson json = record_object(6);
    auto& object = json.get_ref<RecordJson::object_t&>();
    const auto& keys = conversation_keys;
    object.emplace_back(keys[0], std::forward<C>(conversation).id);
    object.emplace_back(keys[1], std::forward<C>(conversation).title);
    object.emplace_back(keys[2], std::forward<C>(conversation).created_at);
    object.emplace_back(keys[3], std::forward<C>(conversation).updated_at);
    // Still readable after the forwards above: each casts the whole object but takes only the one
    // member it names, so project_id and pinned have not been moved from.
    if (conversation.project_id)
        object.emplace_back(keys[4], *std::forward<C>(conversation).project_id);
    else
        object.emplace_back(keys[4], nullptr);
    object.emplace_back(keys[5], conversation.pinned);
    return json;
}

} // namespace

RecordJson to_json(const Conversation& conversation)
{
    return conversation_json(conversation);
}

RecordJson to_json(Conversation&& conversation)
{
    return conversation_json(std::move(conversation));
}

// Member by member: TRY leaving a braced initializer early would skip destroying the members
// already built.
AppResult<Conversation> map_conversation_row(const Statement& row)
{
    Conversation conversation;
    conversation.id = TRY(row.text(0));
    conversation.title = TRY(row.text(1));
    conversation.created_at = TRY(row.text(2));
    conversation.updated_at = TRY(row.text(3));
    conversation.project_id = TRY(row.optional_text(4));
    conversation.pinned = TRY(row.integer(5)) != 0;
    return conversation;
}

// All columns are read and checked first, then the object is written in one go into room
// reserved for its longest form.
AppResult<void> append_conversation_row_json(std::string& out, const Statement& row)
{
    static const auto heads = member_heads(conversation_keys);
    static const std::size_t heads_size = [] {
        std::size_t size = 0;
        for (const auto& head : heads)
            size += head.size();
        return size;
    }();
    // A column that fails to read returns from here on with `out` still untouched, so the caller
    // never gets half an object.
    std::array<std::string_view, 4> texts;
    for (int column = 0; column < 4; ++column)
        texts[column] = TRY(row.text_view(column));
    auto project_id = TRY(row.optional_text_view(4));
    bool pinned = TRY(row.integer(5)) != 0;

    constexpr std::string_view no_project = "null";
    // The closing brace travels with the last value, so "pinned" has to stay the last key.
    std::string_view pinned_end = pinned ? "true}" : "false}";
    // Must be an upper bound on what the lambda writes. With no project and pinned true, the fixed
    // part beyond the heads is 4 bytes for null and 5 for true}, 9 in all; the four texts are
    // added below.
    std::size_t room
        = heads_size + (project_id ? json_string_room(project_id->size()) : no_project.size()) + pinned_end.size();
    for (auto text : texts)
        room += json_string_room(text.size());
    append_written(out, room, [&](char* at) {
        for (std::size_t column = 0; column < texts.size(); ++column)
            at = write_json_string(write_raw(at, heads[column]), texts[column]);
        at = write_raw(at, heads[4]);
        at = project_id ? write_json_string(at, *project_id) : write_raw(at, no_project);
        return write_raw(write_raw(at, heads[5]), pinned_end);
    });
    return {};
}

AppResult<Conversation> db_get_conversation(Connection& connection, std::string_view id)
{
    auto statement = TRY(connection.prepare(
        "SELECT id, title, created_at, updated_at, project_id, pinned FROM conversations WHERE id = ?1"));
    statement.bind_all(id);
    // A failed step leaves through TRY; false means the query ran and found no row.
    if (!TRY(statement.step())) return std::unexpected(AppError::database("no conversation row"));
    return map_conversation_row(statement);
}

} // namespace lv::db
