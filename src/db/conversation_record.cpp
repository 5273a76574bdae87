#include "db/conversation_record.hpp"

#include "db/record_object.hpp"
#include "util/try.hpp"

namespace lv::db {

namespace {

// The one writer of both forms. The object is built in place: the snapshot writes thousands.
template <class C> RecordJson conversation_json(C&& conversation)
{
    RecordJson json = record_object(6);
    auto& object = json.get_ref<RecordJson::object_t&>();
    object.emplace_back("id", std::forward<C>(conversation).id);
    object.emplace_back("title", std::forward<C>(conversation).title);
    object.emplace_back("createdAt", std::forward<C>(conversation).created_at);
    object.emplace_back("updatedAt", std::forward<C>(conversation).updated_at);
    if (conversation.project_id)
        object.emplace_back("projectId", *std::forward<C>(conversation).project_id);
    else
        object.emplace_back("projectId", nullptr);
    object.emplace_back("pinned", conversation.pinned);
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

AppResult<Conversation> db_get_conversation(Connection& connection, std::string_view id)
{
    auto statement = TRY(connection.prepare(
        "SELECT id, title, created_at, updated_at, project_id, pinned FROM conversations WHERE id = ?1"));
    statement.bind_all(id);
    if (!TRY(statement.step())) return std::unexpected(AppError::database("no conversation row"));
    return map_conversation_row(statement);
}

} // namespace lv::db
