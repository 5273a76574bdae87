/*
 * Reads a conversation's messages in order, and reads or writes its system row. Row decoding is
 * left to map_message_row, so the listing's column order has to match what that function expects.
 */
#include "db/messages.hpp"

#include "db/conversation_record.hpp"
#include "util/try.hpp"
#include "util/uuid.hpp"

namespace lv::db {

AppResult<std::vector<Message>> list_conversation_messages(Connection& connection, std::string_view conversation_id)
{
    // Called for its error alone: without it an unknown conversation would look like one with no
    // messages.
    TRY(db_get_conversation(connection, conversation_id));
    auto statement = TRY(connection.prepare("SELECT id, conversation_id, role, content, model, status, error_message, "
                                            "input_tokens, output_tokens, blocks FROM messages WHERE conversation_id "
                                            "= ?1 ORDER BY rowid"));
    statement.bind_all(conversation_id);
    std::vector<Message> messages;
    while (TRY(statement.step()))
        messages.push_back(TRY(map_message_row(statement)));
    return messages;
}

AppResult<std::optional<std::string>> load_system_message(Connection& connection, std::string_view conversation_id)
{
    auto statement = TRY(connection.prepare(
        "SELECT content FROM messages WHERE conversation_id = ?1 AND role = 'system' ORDER BY rowid LIMIT 1"));
    statement.bind_all(conversation_id);
    // No system row is a success with an empty optional, which differs from a row whose content is
    // empty.
    if (!TRY(statement.step())) return std::optional<std::string>();
    return std::optional<std::string>(TRY(statement.text(0)));
}

AppResult<void> save_environment_message(
    Connection& connection, std::string_view conversation_id, std::string_view content)
{
    {
        // Update first, insert only if nothing matched, so saving again rewrites the row instead
        // of adding another.
        auto update = TRY(
            connection.prepare("UPDATE messages SET content = ?2 WHERE conversation_id = ?1 AND role = 'system'"));
        update.bind_all(conversation_id, content);
        TRY_VOID(update.run());
    }
    // Matched rows count even when the content is the same, so an unchanged text also ends here.
    // The count has to be read before any other write.
    if (connection.changes() > 0) return {};
    auto insert = TRY(
        connection.prepare("INSERT INTO messages(id, conversation_id, role, content) VALUES (?1, ?2, 'system', ?3)"));
    insert.bind_all(new_uuid(), conversation_id, content);
    return insert.run();
}

} // namespace lv::db
