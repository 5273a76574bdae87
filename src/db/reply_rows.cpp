/*
 * Keeps the message rows of a conversation in step with a model reply while it runs. begin_reply
 * stores the user row and an empty 'streaming' assistant row, flush_streaming_content overwrites
 * that row's content as text arrives, and finish_reply stores its final state. After tool calls,
 * continue_reply adds a tool row and the next 'streaming' row, or insert_tool_results adds the
 * tool row alone. A new row names the row before it as its parent, which chains the conversation.
 * The limits are checked on rows read before the transaction opens, so they count on the caller's
 * lock for the whole call.
 */
#include "db/reply_rows.hpp"

#include "db/audit_log.hpp"
#include "db/messages.hpp"
#include "util/try.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

#include <algorithm>

namespace lv::db {

namespace {

constexpr std::size_t title_length = 60; // scalar values of the first message
// Must equal the literal in begin_reply's UPDATE; if only one of them changes, conversations are
// no longer titled after their first message.
constexpr std::string_view default_title = "New conversation";

constexpr std::string_view text_length_message = "Write a message between 1 and 65,536 bytes.";
constexpr std::string_view running_message = "Wait for this conversation's response to finish.";
constexpr std::string_view size_limit_message
    = "This conversation has reached its size limit. Start a new conversation.";

AppError validation(std::string_view message)
{
    return AppError::validation(std::string(message));
}

std::size_t conversation_size(const std::vector<Message>& rows)
{
    std::size_t total = 0;
    for (const auto& row : rows)
        total += message_size(row);
    return total;
}

// The first characters of the text without its control characters: SQLite's length() stops at
// a NUL, and a title made of nothing printable would fail the table's CHECK and lose the
// message. Such a text leaves the default title in place.
std::string derived_title(std::string_view text)
{
    std::string title;
    std::size_t taken = 0;
    // Control characters do not count towards the 60, so "a", newline, "b" gives "ab" with two
    // taken. Sixty characters stay well within the 120 that the title's CHECK allows.
    for (std::size_t offset = 0; offset < text.size() && taken < title_length;) {
        // decode_scalar moves the offset, so the start is kept to copy the character's own bytes.
        std::size_t start = offset;
        char32_t scalar = decode_scalar(text, offset);
        if (is_control_scalar(scalar)) continue;
        title.append(text.substr(start, offset - start));
        ++taken;
    }
    // Trimming only tests for visible text here; the title itself is returned untrimmed and may
    // end in a space where it was cut.
    if (trim_unicode(title).empty()) return std::string(default_title);
    return title;
}

Message tool_message(const Message& assistant, const std::vector<Block>& results)
{
    Message tool;
    tool.id = new_uuid();
    tool.conversation_id = assistant.conversation_id;
    tool.role = Role::Tool;
    tool.status = MessageStatus::Complete;
    tool.blocks = results;
    return tool;
}

// tool.blocks must be set, as tool_message does, because it is read without a test. The status is
// left to the column's default 'complete', which matches the status in the returned message.
// Content is empty since the results live in blocks.
AppResult<void> insert_tool_row(Connection& connection, const Message& tool, std::string_view parent_id)
{
    auto text = TRY(blocks_text(*tool.blocks));
    auto insert = TRY(connection.prepare("INSERT INTO messages(id, conversation_id, parent_id, role, content, blocks) "
                                         "VALUES (?1, ?2, ?3, 'tool', '', ?4)"));
    insert.bind_all(tool.id, tool.conversation_id, parent_id, text);
    return insert.run();
}

// The schema's foreign key pairs conversation_id with parent_id, so the parent row has to be
// stored first and in the same conversation.
AppResult<void> insert_assistant_row(Connection& connection, const Message& assistant, std::string_view parent_id)
{
    auto insert = TRY(connection.prepare("INSERT INTO messages(id, conversation_id, parent_id, role, content, "
                                         "provider, model, status) VALUES (?1, ?2, ?3, 'assistant', '', "
                                         "'lumavell', ?4, 'streaming')"));
    insert.bind_all(assistant.id, assistant.conversation_id, parent_id, assistant.model);
    return insert.run();
}

} // namespace

AppResult<BegunReply> begin_reply(
    Connection& connection, std::string_view conversation_id, std::string_view text, std::string_view model)
{
    // Trimmed before measuring, so text of nothing but white space counts as empty and surrounding
    // space does not use up the limit. 65,536 bytes pass, 65,537 do not.
    auto trimmed = trim_unicode(text);
    if (trimmed.empty() || trimmed.size() > longest_user_text) return std::unexpected(validation(text_length_message));

    auto rows = TRY(list_conversation_messages(connection, conversation_id));
    // One unfinished row anywhere in the conversation blocks a new reply, so two replies never
    // stream into it at once. It stays blocked until that row's status changes.
    bool running = std::any_of(rows.begin(), rows.end(), [](const Message& row) {
        return row.status == MessageStatus::Pending || row.status == MessageStatus::Streaming;
    });
    if (running) return std::unexpected(validation(running_message));
    // 999 stored rows still pass and become 1,001 with the two added here; 1,000 are refused. The
    // byte limit counts the new user text but not the answer still to come.
    if (rows.size() > most_rows_at_reply || conversation_size(rows) + trimmed.size() > largest_conversation)
        return std::unexpected(validation(size_limit_message));

    // Stays empty for the first message, which then has no parent.
    std::optional<std::string> parent;
    if (!rows.empty()) parent = rows.back().id;

    BegunReply reply;
    reply.user.id = new_uuid();
    reply.user.conversation_id = std::string(conversation_id);
    reply.user.role = Role::User;
    reply.user.content = std::string(trimmed);
    reply.user.status = MessageStatus::Complete;
    reply.assistant.id = new_uuid();
    reply.assistant.conversation_id = std::string(conversation_id);
    reply.assistant.role = Role::Assistant;
    reply.assistant.model = std::string(model);
    reply.assistant.status = MessageStatus::Streaming;

    {
        // An early return from this block skips the commit, so the user row, the assistant row,
        // the title and the audit row are stored together or not at all. The inner blocks end each
        // statement before the commit.
        auto transaction = TRY(connection.begin());
        {
            auto insert = TRY(connection.prepare("INSERT INTO messages(id, conversation_id, parent_id, role, content) "
                                                 "VALUES (?1, ?2, ?3, 'user', ?4)"));
            insert.bind_all(reply.user.id, conversation_id, parent, trimmed);
            TRY_VOID(insert.run());
        }
        TRY_VOID(insert_assistant_row(connection, reply.assistant, reply.user.id));
        {
            // A title other than the default is kept, while updated_at moves either way. If the
            // first message had nothing printable, the title is still the default and the next
            // message gets to set it.
            auto title = TRY(connection.prepare(
                "UPDATE conversations SET title = CASE WHEN title = 'New conversation' THEN ?1 ELSE title END, "
                "updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = ?2"));
            title.bind_all(derived_title(trimmed), conversation_id);
            TRY_VOID(title.run());
        }
        TRY_VOID(write_audit(connection, "user", "provider.lumavell.request", reply.assistant.id, "started"));
        TRY_VOID(transaction.commit());
    }

    // Failed and cancelled rows are left out of the history. Moving the rows out is fine only
    // because the size check and the parent id are done with them.
    for (auto& row : rows)
        if (row.status == MessageStatus::Complete) reply.history.push_back(std::move(row));
    reply.history.push_back(reply.user);
    return reply;
}

// The status test keeps a late flush from overwriting the content finish_reply stored. Matching no
// row is no error. Each call passes the whole text so far, and the update trigger indexes it again
// for search.
AppResult<void> flush_streaming_content(Connection& connection, std::string_view message_id, std::string_view content)
{
    auto update = TRY(connection.prepare("UPDATE messages SET content = ?1 WHERE id = ?2 AND status = 'streaming'"));
    update.bind_all(content, message_id);
    return update.run();
}

// Unlike the flush, the UPDATE does not test the status, so a second run overwrites the same row
// and adds another audit row.
AppResult<void> finish_reply(Connection& connection, const Message& assistant)
{
    auto transaction = TRY(connection.begin());
    // Without blocks this stays empty and the column is set to NULL, which its CHECK accepts.
    std::optional<std::string> blocks;
    if (assistant.blocks) blocks = TRY(blocks_text(*assistant.blocks));
    {
        auto update = TRY(connection.prepare("UPDATE messages SET content = ?1, status = ?2, error_message = ?3, "
                                             "input_tokens = ?4, output_tokens = ?5, blocks = ?6 WHERE id = ?7"));
        update.bind_all(assistant.content, status_name(assistant.status), assistant.error_message,
            assistant.input_tokens, assistant.output_tokens, blocks, assistant.id);
        // The count of changed rows belongs to the latest write, so it has to be tested before the
        // conversation is touched below.
        TRY_VOID(update.run());
        // A row deleted under the reply must not be audited as answered.
        if (connection.changes() == 0) return std::unexpected(AppError::not_found());
    }
    {
        auto touch = TRY(connection.prepare(
            "UPDATE conversations SET updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = ?1"));
        touch.bind_all(assistant.conversation_id);
        TRY_VOID(touch.run());
    }
    TRY_VOID(
        write_audit(connection, "provider", "provider.lumavell.response", assistant.id, status_name(assistant.status)));
    return transaction.commit();
}

AppResult<ContinuedReply> continue_reply(
    Connection& connection, const Message& assistant, const std::vector<Block>& results)
{
    ContinuedReply reply;
    reply.tool = tool_message(assistant, results);
    reply.assistant.id = new_uuid();
    reply.assistant.conversation_id = assistant.conversation_id;
    reply.assistant.role = Role::Assistant;
    reply.assistant.model = assistant.model;
    reply.assistant.status = MessageStatus::Streaming;

    auto rows = TRY(list_conversation_messages(connection, assistant.conversation_id));
    // Only the byte limit applies here; the row limit is checked when a reply begins. A refusal
    // comes before any write, so the tool results are not stored by this call.
    if (conversation_size(rows) + message_size(reply.tool) > largest_conversation)
        return std::unexpected(validation(size_limit_message));

    auto transaction = TRY(connection.begin());
    // The tool row goes first because the next assistant row names it as parent: assistant, tool,
    // assistant.
    TRY_VOID(insert_tool_row(connection, reply.tool, assistant.id));
    TRY_VOID(insert_assistant_row(connection, reply.assistant, reply.tool.id));
    TRY_VOID(write_audit(connection, "agent", "provider.lumavell.request", reply.assistant.id, "started"));
    TRY_VOID(transaction.commit());
    return reply;
}

// A single INSERT needs no transaction of its own. No size limit is checked, so results that
// continue_reply refused can still be stored here.
AppResult<Message> insert_tool_results(
    Connection& connection, const Message& assistant, const std::vector<Block>& results)
{
    auto tool = tool_message(assistant, results);
    TRY_VOID(insert_tool_row(connection, tool, assistant.id));
    return tool;
}

} // namespace lv::db
