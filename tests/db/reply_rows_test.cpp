/*
 * Runs the life of a reply against a SQLite store and checks the rows it leaves behind. Beginning
 * a reply writes a finished user row and a streaming assistant row; flushes then fill in partial
 * content, finishing sets the final state, and continuing adds a tool row and the next streaming
 * row. These steps share no object but the connection, so the status stored in the messages table
 * decides what the next call may do. The tests therefore compare returned values with raw SQL over
 * messages, conversations and audit_log, and use made-up times such as 't0' to see whether a call
 * touched the conversation.
 */
#include "db/messages.hpp"
#include "db/reply_rows.hpp"
#include "store_fixture.hpp"

namespace lv::db {
namespace {

using testing::StoreTest;

// Both texts are compared whole, so a change of wording in the store code must be repeated here.
constexpr auto size_limit = "This conversation has reached its size limit. Start a new conversation.";
constexpr auto text_limit = "Write a message between 1 and 65,536 bytes.";

class ReplyRows : public StoreTest {
protected:
    // The title is the one that beginning a reply replaces, and 't0' is no real time, so a later
    // `updated_at != 't0'` proves that the row was touched.
    ReplyRows() { exec("INSERT INTO conversations(id, title, updated_at) VALUES ('c', 'New conversation', 't0')"); }

    // Returns void because ASSERT_TRUE leaves the function with a bare return, which a function
    // with a result could not compile.
    void add_conversation(std::string_view id, std::string_view title = "t")
    {
        auto statement = connection.prepare("INSERT INTO conversations(id, title) VALUES (?1, ?2)").value();
        statement.bind_all(id, title);
        ASSERT_TRUE(statement.run());
    }
    // `count` complete user rows of `bytes` bytes each.
    void fill(std::string_view conversation, int count, int bytes = 1)
    {
        // Ids are the conversation, a dash and a number, as in c-1, so a second fill of the same
        // conversation would repeat them. The hex of ?3 zero bytes is twice ?3 characters of '0';
        // they become 'x' and are cut to ?3, so each row has exactly that many bytes. The
        // recursion yields its first row before it looks at the count, so a count of 0 would still
        // insert one row.
        auto statement = connection
                             .prepare("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?2) "
                                      "INSERT INTO messages(id, conversation_id, role, content) SELECT ?1 || '-' || "
                                      "i, ?1, 'user', substr(replace(hex(zeroblob(?3)), '0', 'x'), 1, ?3) FROM n")
                             .value();
        statement.bind_all(conversation, count, bytes);
        ASSERT_TRUE(statement.run());
    }
    BegunReply begin(std::string_view text = "hello", std::string_view conversation = "c")
    {
        auto begun = begin_reply(connection, conversation, text, "model-1");
        EXPECT_TRUE(begun) << begun.error().diagnostic();
        // On failure the test is marked failed but goes on with an empty reply, so the checks
        // after it do not read a missing value.
        return begun.value_or(BegunReply {});
    }
    // An accepted call leaves its two rows in the store, one of them streaming, so a second call
    // on that conversation would be told to wait.
    std::string begin_error(std::string_view text, std::string_view conversation = "c")
    {
        auto begun = begin_reply(connection, conversation, text, "model-1");
        return begun ? "accepted" : begun.error().message();
    }
};

TEST_F(ReplyRows, BeginWritesTheUserAndStreamingRowsTheTitleAndAudit)
{
    auto reply = begin("  Fix the build please \n");
    EXPECT_EQ(reply.user.content, "Fix the build please");
    EXPECT_EQ(reply.user.role, Role::User);
    EXPECT_EQ(reply.user.status, MessageStatus::Complete);
    EXPECT_EQ(reply.user.model, std::nullopt);
    EXPECT_EQ(reply.assistant.role, Role::Assistant);
    EXPECT_EQ(reply.assistant.status, MessageStatus::Streaming);
    EXPECT_EQ(reply.assistant.model, "model-1");
    EXPECT_EQ(reply.assistant.content, "");
    // The history ends with the new user row and leaves out the assistant row, which is still
    // streaming.
    EXPECT_EQ(reply.history, (std::vector<Message> { reply.user }));

    // The user row must go in first, because the assistant row names it as parent and rowid order
    // is the order of the conversation.
    EXPECT_EQ(rows("SELECT id, ifnull(parent_id, '-'), role, content, ifnull(provider, '-'), ifnull(model, '-'), "
                   "status FROM messages ORDER BY rowid"),
        reply.user.id + "|-|user|Fix the build please|-|-|complete\n" + reply.assistant.id + "|" + reply.user.id
            + "|assistant||lumavell|model-1|streaming");
    EXPECT_EQ(rows("SELECT title, updated_at != 't0' FROM conversations"), "Fix the build please|1");
    EXPECT_EQ(audit(), "user|provider.lumavell.request|" + reply.assistant.id + "|started");
    // The stored rows read back as the returned messages.
    EXPECT_EQ(
        list_conversation_messages(connection, "c").value(), (std::vector<Message> { reply.user, reply.assistant }));
}

// A title is replaced only when it equals "New conversation" exactly, case included. Control
// characters are dropped from the text, and if nothing but spaces is left the old title stays.
TEST_F(ReplyRows, TitleComesFromTheFirstSixtyCharactersOnlyForANewConversation)
{
    std::string hundred;
    // Alternates one-byte and two-byte characters, so a cut made by bytes, or through the middle
    // of a character, would give a different title.
    for (int i = 0; i < 100; ++i)
        hundred += i % 2 ? "\xc3\xa9" : "a";
    struct Case {
        std::string title_before;
        std::string text;
        std::string title_after;
    } cases[] = {
        { "New conversation", hundred, hundred.substr(0, 90) }, // 30 one-byte + 30 two-byte characters
        { "New conversation", "short", "short" },
        { "Kept", "short", "Kept" },
        { "new conversation", "short", "new conversation" },
        { "New conversation", std::string("\0\x01visible\ttext", 14), "visibletext" },
        { "New conversation", std::string("\0\x01\x02", 3), "New conversation" },
        { "New conversation", "\x01\n   \n\x02", "New conversation" },
    };
    int n = 0;
    for (auto& c : cases) {
        // Each case needs its own conversation, since the streaming row left by the one before
        // would block the next reply.
        std::string id = "t" + std::to_string(n++);
        add_conversation(id, c.title_before);
        auto begun = begin_reply(connection, id, c.text, "m");
        ASSERT_TRUE(begun) << c.text << ": " << begun.error().diagnostic();
        auto statement = connection.prepare("SELECT title FROM conversations WHERE id = ?1").value();
        statement.bind_all(id);
        ASSERT_TRUE(statement.step().value());
        EXPECT_EQ(statement.text(0).value(), c.title_after) << c.text;
    }
}

TEST_F(ReplyRows, TextLengthIsCountedInBytesAfterTrimming)
{
    std::string max(65536, 'x');
    EXPECT_EQ(begin_error("   "), text_limit);
    EXPECT_EQ(begin_error(""), text_limit);
    EXPECT_EQ(begin_error(max + "x"), text_limit);
    // After trimming this is 2 + 65,535 = 65,537 bytes but just 65,536 characters, so a limit
    // counted in characters would wrongly let it through.
    EXPECT_EQ(begin_error(std::string(32768, ' ') + "\xc3\xa9" + std::string(65535, 'x')), text_limit);
    EXPECT_EQ(rows("SELECT count(*) FROM messages"), "0");
    // The spaces, newline and tab around the text do not count, which leaves exactly 65,536 bytes,
    // the largest length accepted.
    EXPECT_EQ(begin_error(" \n" + max + "\t "), "accepted");
}

TEST_F(ReplyRows, AChainLinksEachRowToTheOneBefore)
{
    exec("INSERT INTO messages(id, conversation_id, role, content) VALUES ('sys', 'c', 'system', 'env')");
    auto first = begin("one");
    first.assistant.content = "answer";
    first.assistant.status = MessageStatus::Complete;
    // Without this the first assistant row would stay streaming and the second begin would be
    // refused.
    ASSERT_TRUE(finish_reply(connection, first.assistant));
    auto second = begin("two");
    EXPECT_EQ(rows("SELECT ifnull(parent_id, '-') FROM messages ORDER BY rowid"),
        "-\nsys\n" + first.user.id + "\n" + first.assistant.id + "\n" + second.user.id);
    // System rows have no parent; the next user row follows the last row, whatever its role.
    ASSERT_EQ(second.history.size(), 4u);
    EXPECT_EQ(second.history[0].id, "sys");
    EXPECT_EQ(second.history[2].content, "answer");
    EXPECT_EQ(second.history[3], second.user);
}

TEST_F(ReplyRows, HistoryKeepsOnlyCompleteRows)
{
    exec(R"(INSERT INTO messages(id, conversation_id, role, content, status) VALUES
        ('s', 'c', 'system', 'env', 'complete'), ('u', 'c', 'user', 'q', 'complete'),
        ('f', 'c', 'assistant', 'x', 'failed'), ('x', 'c', 'assistant', 'y', 'cancelled'),
        ('a', 'c', 'assistant', 'z', 'complete'), ('t', 'c', 'tool', '', 'complete'))");
    auto reply = begin("next");
    std::string ids;
    // The seeded rows have one-letter ids and the new row has a longer generated one, so the
    // joined string shows both which rows were kept and their order. The failed row f and the
    // cancelled row x are gone, while the tool row stays although its content is empty.
    for (auto& message : reply.history)
        ids += message.id.size() == 1 ? message.id : "new";
    EXPECT_EQ(ids, "suatnew");
}

TEST_F(ReplyRows, ARunningReplyIsWaitedFor)
{
    for (std::string status : { "streaming", "pending" }) {
        exec("INSERT INTO messages(id, conversation_id, role, content, status) VALUES ('r', 'c', 'assistant', '', '"
            + status + "')");
        // The refusal comes before anything is written: the seeded row is still alone and the
        // audit log is empty.
        EXPECT_EQ(begin_error("hi"), "Wait for this conversation's response to finish.");
        EXPECT_EQ(rows("SELECT count(*) FROM messages"), "1");
        EXPECT_EQ(rows("SELECT count(*) FROM audit_log"), "0");
        // Clears the row so that the next status can use the id 'r' again.
        exec("DELETE FROM messages");
    }
}

TEST_F(ReplyRows, RowCountLimit)
{
    add_conversation("full");
    fill("c", 999);
    fill("full", 1000);
    // The limit looks at the rows present before the call, so 999 rows are accepted and the two
    // new ones bring the count to 1,001. At 1,000 the call is refused.
    EXPECT_EQ(begin_error("hi", "c"), "accepted");
    EXPECT_EQ(rows("SELECT count(*) FROM messages WHERE conversation_id = 'c'"), "1001");
    EXPECT_EQ(begin_error("hi", "full"), size_limit);
    EXPECT_EQ(rows("SELECT count(*) FROM messages WHERE conversation_id = 'full'"), "1000");
}

TEST_F(ReplyRows, SizeLimitCountsContentAndBlocks)
{
    add_conversation("seven");
    add_conversation("blocks");
    fill("c", 2, 524285); // 1,048,570 bytes
    fill("seven", 2, 524285);
    // The limit is 1,048,576 bytes and the new text counts toward it: 1,048,570 + 6 lands exactly
    // on it and is accepted, one byte more is refused.
    EXPECT_EQ(begin_error("123456", "c"), "accepted");
    EXPECT_EQ(begin_error("1234567", "seven"), size_limit);
    // A row's blocks text counts too: 28 bytes of blocks leave room for 1,048,548 bytes.
    exec(R"(INSERT INTO messages(id, conversation_id, role, content, blocks) VALUES
        ('b', 'blocks', 'tool', '', '[{"type":"text","text":"x"}]'))");
    // With the 28 bytes of blocks this makes 1,048,575, so one byte of text fits and two do not.
    // The refused call must run first, because the accepted one leaves a streaming row behind.
    fill("blocks", 1, 1048548 - 1);
    EXPECT_EQ(begin_error("12", "blocks"), size_limit);
    EXPECT_EQ(begin_error("1", "blocks"), "accepted");
}

TEST_F(ReplyRows, UnknownConversationIsADatabaseFailure)
{
    EXPECT_TRUE(begin_reply(connection, "nope", "hi", "m").error().is(AppError::Kind::Database));
    // Listing an unknown conversation is an error and not an empty list.
    EXPECT_TRUE(list_conversation_messages(connection, "nope").error().is(AppError::Kind::Database));
    Message assistant;
    assistant.id = "a";
    assistant.conversation_id = "nope";
    EXPECT_TRUE(continue_reply(connection, assistant, {}).error().is(AppError::Kind::Database));
}

TEST_F(ReplyRows, FlushChangesOnlyAStreamingRow)
{
    auto reply = begin();
    ASSERT_TRUE(flush_streaming_content(connection, reply.assistant.id, "partial"));
    EXPECT_EQ(rows("SELECT content FROM messages WHERE role = 'assistant'"), "partial");
    reply.assistant.content = "final";
    reply.assistant.status = MessageStatus::Complete;
    ASSERT_TRUE(finish_reply(connection, reply.assistant));
    // A flush that arrives after the finish still reports success but changes nothing, so late
    // partial text cannot overwrite the final answer.
    ASSERT_TRUE(flush_streaming_content(connection, reply.assistant.id, "late"));
    EXPECT_EQ(rows("SELECT content FROM messages WHERE role = 'assistant'"), "final");
}

TEST_F(ReplyRows, FinishWritesEveryFieldTouchesTheConversationAndAudits)
{
    auto reply = begin();
    // Beginning the reply already changed updated_at, so a fresh marker is needed to see what
    // finishing does to it.
    exec("UPDATE conversations SET updated_at = 't1'");
    reply.assistant.content = "done";
    reply.assistant.status = MessageStatus::Complete;
    reply.assistant.input_tokens = 10;
    reply.assistant.output_tokens = 3;
    // The tool input is given as path, limit and is stored as limit, path, because keys inside an
    // input are sorted when written.
    reply.assistant.blocks = std::vector<Block> { TextBlock { "done" },
        ToolUseBlock { "tu", "read_file", Json::parse(R"({"path":"a","limit":2})") } };
    ASSERT_TRUE(finish_reply(connection, reply.assistant));
    EXPECT_EQ(rows("SELECT content, status, ifnull(error_message, '-'), input_tokens, output_tokens, blocks FROM "
                   "messages WHERE role = 'assistant'"),
        R"(done|complete|-|10|3|[{"type":"text","text":"done"},{"type":"tool_use","id":"tu","name":"read_file","input":{"limit":2,"path":"a"}}])");
    EXPECT_EQ(rows("SELECT updated_at != 't1' FROM conversations"), "1");
    // A second finish adds an error text to the complete row and audits again.
    reply.assistant.error_message = "Stopped after 50 turns.";
    ASSERT_TRUE(finish_reply(connection, reply.assistant));
    // The filter on the provider actor leaves out the row that beginning the reply wrote as the
    // user.
    EXPECT_EQ(rows("SELECT result FROM audit_log WHERE actor = 'provider'"), "complete\ncomplete");
    EXPECT_EQ(list_conversation_messages(connection, "c").value().back(), reply.assistant);
}

TEST_F(ReplyRows, FinishOfACancelledRowAuditsCancelled)
{
    auto reply = begin();
    reply.assistant.status = MessageStatus::Cancelled;
    reply.assistant.error_message = "Response stopped.";
    ASSERT_TRUE(finish_reply(connection, reply.assistant));
    // The audit result is the name of the row's final status, so a stopped reply is logged as
    // cancelled and not as an error.
    EXPECT_EQ(rows("SELECT actor, action, target, result FROM audit_log WHERE actor = 'provider'"),
        "provider|provider.lumavell.response|" + reply.assistant.id + "|cancelled");
    EXPECT_EQ(rows("SELECT status, error_message, blocks IS NULL FROM messages WHERE role = 'assistant'"),
        "cancelled|Response stopped.|1");
}

TEST_F(ReplyRows, FinishOfAVanishedRowIsNotFoundAndWritesNothing)
{
    auto reply = begin();
    // The reply's rows go with the conversation. Creating it again under the same id shows that
    // the missing message row decides the outcome, not a missing conversation.
    exec("DELETE FROM conversations");
    exec("INSERT INTO conversations(id, title, updated_at) VALUES ('c', 'again', 't9')");
    reply.assistant.status = MessageStatus::Complete;
    EXPECT_EQ(finish_reply(connection, reply.assistant).error(), AppError::not_found());
    // The failed finish must not leave a transaction open on the shared connection, or later calls
    // would run inside it.
    EXPECT_FALSE(connection.in_transaction());
    EXPECT_EQ(rows("SELECT count(*) FROM audit_log WHERE actor = 'provider'"), "0");
    EXPECT_EQ(rows("SELECT updated_at FROM conversations"), "t9");
}

TEST_F(ReplyRows, FinishRefusesBlocksThatCannotBeSaved)
{
    auto reply = begin();
    reply.assistant.content = "kept?";
    reply.assistant.status = MessageStatus::Complete;
    reply.assistant.blocks = std::vector<Block> { TextBlock { "\xff\xfe" } };
    EXPECT_EQ(finish_reply(connection, reply.assistant).error().message(), "This response could not be saved.");
    // The row keeps its old status and its empty content, so a finish whose blocks cannot be
    // written does not save the other fields either.
    EXPECT_EQ(rows("SELECT status, content FROM messages WHERE role = 'assistant'"), "streaming|");
    EXPECT_EQ(rows("SELECT count(*) FROM audit_log WHERE actor = 'provider'"), "0");
}

TEST_F(ReplyRows, ToolInputsNestedToTheBoundAreStoredAndReadBack)
{
    // A depth of 2 gives "[[]]".
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The store's JSON check, measured on this store: 2,000 levels pass, one more does not.
    auto valid = [&](std::size_t depth) {
        auto statement = connection.prepare("SELECT json_valid(?1)").value();
        statement.bind_all(nested(depth));
        return statement.step().value() && sqlite3_column_int(statement.handle_for_tests(), 0) == 1;
    };
    EXPECT_TRUE(valid(2000));
    EXPECT_FALSE(valid(2001));

    // The deepest input a value from outside may have, inside its block list, passes that check.
    auto reply = begin();
    reply.assistant.status = MessageStatus::Complete;
    // The stored text wraps the input in the list's array and the block's object, two levels more
    // than the input has. max_json_depth must therefore stay at least two below the 2,000 measured
    // above.
    reply.assistant.blocks
        = std::vector<Block> { ToolUseBlock { "tu", "read_file", parse_json(nested(max_json_depth)).value() } };
    ASSERT_TRUE(finish_reply(connection, reply.assistant));
    EXPECT_EQ(list_conversation_messages(connection, "c").value().back(), reply.assistant);
}

TEST_F(ReplyRows, ContinueStoresTheToolRowAndTheNextAssistantRow)
{
    auto reply = begin();
    reply.assistant.status = MessageStatus::Complete;
    ASSERT_TRUE(finish_reply(connection, reply.assistant));
    // Set after the finish, so the later check on updated_at sees the effect of continuing alone.
    exec("UPDATE conversations SET updated_at = 't1'");
    std::vector<Block> results = { ToolResultBlock { "tu", "file text", false } };
    auto next = continue_reply(connection, reply.assistant, results).value();

    EXPECT_EQ(next.tool.role, Role::Tool);
    EXPECT_EQ(next.tool.status, MessageStatus::Complete);
    EXPECT_EQ(next.tool.blocks, results);
    EXPECT_EQ(next.assistant.model, "model-1");
    EXPECT_EQ(next.assistant.status, MessageStatus::Streaming);
    // The offset skips the first user and assistant rows. The tool row has no provider or model,
    // and its parent is the assistant row whose tools were run.
    EXPECT_EQ(rows("SELECT id, parent_id, role, content, ifnull(provider, '-'), ifnull(model, '-'), status, "
                   "ifnull(blocks, '-') FROM messages ORDER BY rowid LIMIT 2 OFFSET 2"),
        next.tool.id + "|" + reply.assistant.id + "|tool||-|-|complete|"
            + R"([{"type":"tool_result","tool_use_id":"tu","content":"file text","is_error":false}])" + "\n"
            + next.assistant.id + "|" + next.tool.id + "|assistant||lumavell|model-1|streaming|-");
    // The actor is the agent here, where the first request of a reply is logged under the user.
    EXPECT_EQ(rows("SELECT actor, action, target, result FROM audit_log ORDER BY id DESC LIMIT 1"),
        "agent|provider.lumavell.request|" + next.assistant.id + "|started");
    // Continuing leaves the conversation's time alone, unlike beginning and finishing.
    EXPECT_EQ(rows("SELECT updated_at FROM conversations"), "t1");
    auto listed = list_conversation_messages(connection, "c").value();
    EXPECT_EQ(listed[2], next.tool);
    EXPECT_EQ(listed[3], next.assistant);
}

TEST_F(ReplyRows, ContinueKeepsANullModelAndChecksOnlyTheSize)
{
    exec("INSERT INTO messages(id, conversation_id, role, content, status) VALUES ('a', 'c', 'assistant', '', "
         "'streaming')");
    // Built by hand with no model, so the next assistant row has none to copy and must store NULL,
    // not an empty string.
    Message assistant;
    assistant.id = "a";
    assistant.conversation_id = "c";
    assistant.role = Role::Assistant;
    // A streaming row and more than 999 rows do not stop a further turn.
    fill("c", 1000);
    auto next = continue_reply(connection, assistant, {}).value();
    EXPECT_EQ(next.assistant.model, std::nullopt);
    EXPECT_EQ(rows("SELECT model IS NULL FROM messages WHERE id = '" + next.assistant.id + "'"), "1");

    // Two bytes below the limit: one empty tool row ("[]") still fits, a second does not.
    add_conversation("big");
    exec("INSERT INTO messages(id, conversation_id, role, content) VALUES ('b', 'big', 'assistant', '')");
    fill("big", 1, 1048576 - 2);
    // Copies the role and the missing model, then points the message at the second conversation.
    Message big = assistant;
    big.id = "b";
    big.conversation_id = "big";
    // 1,048,574 + 2 is exactly the limit, and the new assistant row adds nothing because it has no
    // content and no blocks. The second call would reach 1,048,578.
    EXPECT_TRUE(continue_reply(connection, big, {}).has_value()); // "[]" fits exactly
    auto refused = continue_reply(connection, big, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), size_limit);
}

TEST_F(ReplyRows, InsertToolResultsWritesNoAuditRow)
{
    auto reply = begin();
    // Used alone, this stores the tool row under the assistant row without starting another turn,
    // and the assistant row may still be streaming.
    auto tool = insert_tool_results(connection, reply.assistant, { ToolResultBlock { "x", "y", true } }).value();
    EXPECT_EQ(rows("SELECT parent_id, role, blocks FROM messages WHERE id = '" + tool.id + "'"),
        reply.assistant.id + R"(|tool|[{"type":"tool_result","tool_use_id":"x","content":"y","is_error":true}])");
    // The one audit row is from beginning the reply.
    EXPECT_EQ(rows("SELECT count(*) FROM audit_log"), "1");
}

TEST_F(ReplyRows, ListingReadsBlocksOrNullAndKeepsInsertionOrder)
{
    // The ids are out of alphabetical order, so a listing sorted by id would fail. The second
    // row's blocks are valid JSON but no list, and the third repeats a key, which the block reader
    // refuses.
    exec(R"(INSERT INTO messages(id, conversation_id, role, content, blocks) VALUES
        ('z', 'c', 'tool', '', '[{"type":"tool_result","tool_use_id":"t","content":"c"}]'),
        ('a', 'c', 'tool', '', '{}'),
        ('m', 'c', 'assistant', 'x', '[{"type":"text","text":"x","text":"y"}]'))");
    auto listed = list_conversation_messages(connection, "c").value();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].id, "z");
    EXPECT_EQ(listed[0].blocks, (std::vector<Block> { ToolResultBlock { "t", "c", false } }));
    // Blocks that cannot be read become null for that row alone, so one bad row does not make the
    // whole conversation unreadable.
    EXPECT_EQ(listed[1].blocks, std::nullopt);
    EXPECT_EQ(listed[2].blocks, std::nullopt);
    EXPECT_EQ(dump_json(to_json(listed[1])),
        R"({"id":"a","conversationId":"c","role":"tool","content":"","model":null,"status":"complete",)"
        R"("errorMessage":null,"inputTokens":null,"outputTokens":null,"blocks":null})");
}

TEST_F(ReplyRows, SystemRows)
{
    EXPECT_EQ(load_system_message(connection, "c").value(), std::nullopt);
    ASSERT_TRUE(save_environment_message(connection, "c", "env one"));
    ASSERT_TRUE(save_environment_message(connection, "c", "env two"));
    // The second save replaced the text of the first row instead of adding another.
    EXPECT_EQ(rows("SELECT role, content, status, parent_id IS NULL FROM messages"), "system|env two|complete|1");
    // A second system row, inserted directly, shows that a save updates each system row of the
    // conversation, not just one of them.
    exec("INSERT INTO messages(id, conversation_id, role, content) VALUES ('s2', 'c', 'system', 'other')");
    ASSERT_TRUE(save_environment_message(connection, "c", "env three"));
    EXPECT_EQ(rows("SELECT content FROM messages ORDER BY rowid"), "env three\nenv three");
    EXPECT_EQ(load_system_message(connection, "c").value(), "env three");
    EXPECT_TRUE(save_environment_message(connection, "nope", "x").error().is(AppError::Kind::Database));
}

} // namespace
} // namespace lv::db
