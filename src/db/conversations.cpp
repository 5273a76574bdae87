/*
 * Creates, renames, moves, pins, deletes and searches conversations, and finds the project of one.
 * The changing operations share one course: begin a transaction, run the statement, write the
 * audit row, commit; those that work on an existing row also call expect_changed between the
 * statement and the audit. Move and delete first ask refuse_while_replying inside that
 * transaction. Create and rename then read the stored row back through db_get_conversation.
 */
#include "db/conversations.hpp"

#include "db/audit_log.hpp"
#include "util/try.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace lv::db {

namespace {

constexpr std::size_t longest_title = 120;
constexpr std::size_t longest_query = 256;

constexpr std::string_view title_message = "Use a conversation name between 1 and 120 characters.";
constexpr std::string_view query_message = "Use a search of at most 256 characters without control characters.";

// SQLite's length() stops at a NUL, so a title holding control characters could pass the count
// here and still fail the table's CHECK; it is refused with the same message instead.
AppResult<std::string_view> clean_title(std::string_view title)
{
    auto trimmed = trim_unicode(title);
    auto count = count_scalars(trimmed);
    // The limits apply after trimming: a title of nothing but spaces counts 0 and is refused, 120
    // passes and 121 does not.
    if (count < 1 || count > longest_title || has_control_character(trimmed))
        return std::unexpected(AppError::validation(std::string(title_message)));
    // A view, not a copy: the caller's title has to stay alive until the statement that binds it
    // has run.
    return trimmed;
}

// The whole query as one full-text phrase: quoted, with every inner quote doubled.
std::string fts_phrase(std::string_view query)
{
    // Inside the quotes, full-text operators such as OR and * lose their meaning and are searched
    // as words or separators. The query say "hi" becomes "say ""hi""", and an empty query becomes
    // a pair of quotes.
    std::string phrase = "\"";
    for (char c : query) {
        if (c == '"') phrase += '"';
        phrase += c;
    }
    phrase += '"';
    return phrase;
}

// Turns a statement that touched no row into NotFound. changes() reports the latest insert, update
// or delete, so this has to come right after the statement and before the audit row is written.
// SQLite counts the rows the WHERE matched, even if the new value equals the old, so pinning an
// already pinned conversation still succeeds.
AppResult<void> expect_changed(Connection& connection)
{
    if (connection.changes() == 0) return std::unexpected(AppError::not_found());
    return {};
}

// Refuses with `message` while a reply of the conversation has rows still being written.
AppResult<void> refuse_while_replying(Connection& connection, std::string_view id, std::string_view message)
{
    // EXISTS yields one row holding 0 or 1. An unknown id gives 0 and passes here; expect_changed
    // reports it later.
    auto running = TRY(connection.prepare("SELECT EXISTS(SELECT 1 FROM messages WHERE conversation_id = ?1 AND "
                                          "status IN ('pending', 'streaming'))"));
    running.bind_all(id);
    if (TRY(running.step()) && TRY(running.integer(0)) != 0)
        return std::unexpected(AppError::validation(std::string(message)));
    return {};
}

} // namespace

AppResult<Conversation> db_create_conversation(Connection& connection, const std::optional<std::string>& project_id)
{
    // Checked before the transaction, so a bad project is refused with nothing written.
    TRY_VOID(db_project_exists(connection, project_id));
    std::string id = new_uuid();
    {
        auto transaction = TRY(connection.begin());
        // Only three columns are named; the table supplies the others, such as the timestamps.
        // That is why the row is read back below instead of being put together here.
        auto insert = TRY(connection.prepare(
            "INSERT INTO conversations (id, title, project_id) VALUES (?1, 'New conversation', ?2)"));
        insert.bind_all(id, project_id);
        TRY_VOID(insert.run());
        TRY_VOID(write_audit(connection, "user", "conversation.create", id, "success"));
        TRY_VOID(transaction.commit());
    }
    return db_get_conversation(connection, id);
}

AppResult<Conversation> db_rename_conversation(Connection& connection, std::string_view id, std::string_view title)
{
    auto clean = TRY(clean_title(title));
    {
        auto transaction = TRY(connection.begin());
        // The timestamp runs from year down to milliseconds at fixed width, so comparing the texts
        // compares the times, which the search relies on for its order. The updates for move and
        // pin do not set updated_at, so they do not bring a conversation to the front.
        auto update = TRY(connection.prepare("UPDATE conversations SET title = ?1, updated_at = "
                                             "strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = ?2"));
        update.bind_all(clean, id);
        TRY_VOID(update.run());
        TRY_VOID(expect_changed(connection));
        TRY_VOID(write_audit(connection, "user", "conversation.rename", id, "success"));
        TRY_VOID(transaction.commit());
    }
    return db_get_conversation(connection, id);
}

AppResult<void> db_move_conversation(
    Connection& connection, std::string_view id, const std::optional<std::string>& project_id)
{
    TRY_VOID(db_project_exists(connection, project_id));
    auto transaction = TRY(connection.begin());
    // As for a delete: a reply that registered after the caller's check keeps the project it opened.
    TRY_VOID(refuse_while_replying(connection, id, stop_reply_before_move_message));
    auto update = TRY(connection.prepare("UPDATE conversations SET project_id = ?1 WHERE id = ?2"));
    update.bind_all(project_id, id);
    TRY_VOID(update.run());
    TRY_VOID(expect_changed(connection));
    TRY_VOID(write_audit(connection, "user", "conversation.move", id, "success"));
    return transaction.commit();
}

AppResult<void> db_pin_conversation(Connection& connection, std::string_view id, bool pinned)
{
    // No check for a running reply here: the pin changes nothing that a reply reads or writes in
    // its message rows.
    auto transaction = TRY(connection.begin());
    auto update = TRY(connection.prepare("UPDATE conversations SET pinned = ?1 WHERE id = ?2"));
    update.bind_all(pinned ? 1 : 0, id);
    TRY_VOID(update.run());
    TRY_VOID(expect_changed(connection));
    TRY_VOID(write_audit(connection, "user", pinned ? "conversation.pin" : "conversation.unpin", id, "success"));
    return transaction.commit();
}

AppResult<void> db_delete_conversation(Connection& connection, std::string_view id)
{
    // Begun before the check, so that the check and the delete belong to the same transaction.
    auto transaction = TRY(connection.begin());
    // The caller checked the running replies before taking the db lock; a reply that registered
    // since then has already written its rows, and they must not vanish under it.
    TRY_VOID(refuse_while_replying(connection, id, stop_reply_before_delete_message));
    auto remove = TRY(connection.prepare("DELETE FROM conversations WHERE id = ?1"));
    remove.bind_all(id);
    TRY_VOID(remove.run());
    TRY_VOID(expect_changed(connection));
    TRY_VOID(write_audit(connection, "user", "conversation.delete", id, "success"));
    return transaction.commit();
}

AppResult<std::vector<std::string>> db_search_conversations(Connection& connection, std::string_view query)
{
    auto q = trim_unicode(query);
    // Only an upper limit: unlike a title, an empty query passes.
    if (count_scalars(q) > longest_query || has_control_character(q))
        return std::unexpected(AppError::validation(std::string(query_message)));
    // ?1 is the plain query for the title and ?2 its quoted form for the messages. The join
    // depends on a messages_fts row having the same rowid as its message. IN lists a conversation
    // once however many of its messages match, and rowid settles equal updated_at values, later
    // inserted first.
    auto statement = TRY(connection.prepare("SELECT id FROM conversations\n"
                                            "WHERE instr(lower(title), lower(?1)) > 0 OR id IN (\n"
                                            "SELECT m.conversation_id FROM messages_fts\n"
                                            "JOIN messages m ON m.rowid = messages_fts.rowid\n"
                                            "WHERE messages_fts MATCH ?2\n"
                                            ") ORDER BY updated_at DESC, rowid DESC"));
    statement.bind_all(q, fts_phrase(q));
    std::vector<std::string> ids;
    while (TRY(statement.step()))
        ids.push_back(TRY(statement.text(0)));
    return ids;
}

AppResult<std::optional<Project>> load_conversation_with_project(Connection& connection, std::string_view id)
{
    auto conversation = TRY(db_get_conversation(connection, id));
    // Having no project is a success with an empty optional, not an error; a failure of either
    // lookup is passed on.
    if (!conversation.project_id) return std::optional<Project>();
    return std::optional<Project>(TRY(get_project(connection, *conversation.project_id)));
}

} // namespace lv::db
