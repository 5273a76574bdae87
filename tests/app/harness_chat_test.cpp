// Conversation, message, theme and rule commands through the real harness program.

#include "../db/store_fixture.hpp"
#include "app/dispatcher.hpp"
#include "db/sqlite.hpp"
#include "support/harness_process.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace lv::app {
namespace {

using lv::testing::error_text;
using lv::testing::HarnessProcess;
using lv::testing::ok_value;
using lv::testing::TempFolder;

// Gives a test its own temporary home and its own harness process, so rows, events and audit
// entries start from an empty store. Commands go through the process, while stored and exec reach
// the same database file from outside it.
class HarnessChat : public ::testing::Test {
protected:
    HarnessChat()
        : harness(home.path())
    {
        // The first answer means start-up is over and the store exists.
        ok_value(harness.call("workspace_snapshot"));
    }
    // A harness that ends with anything but 0 fails the test that used it, even when the test's
    // own checks passed. The body runs before the members are destroyed, so the home folder still
    // exists while the process shuts down.
    ~HarnessChat() override { EXPECT_EQ(harness.finish(), 0) << harness.stderr_text(); }

    // Reads the database through a fresh connection, so it sees what the harness has committed and
    // not what it merely answered. In the expected texts columns are joined by `|` and rows by a
    // newline.
    std::string stored(std::string_view sql)
    {
        auto connection = db::Connection::open(home / ".lumavell/data.db").value();
        return db::testing::query(connection, sql);
    }
    // Writes behind the harness's back to set up states directly. A failed ASSERT returns from
    // this helper alone, so the calling test carries on after it and reports the failure at the
    // end.
    void exec(std::string_view sql)
    {
        auto connection = db::Connection::open(home / ".lumavell/data.db").value();
        ASSERT_TRUE(connection.execute(sql)) << connection.last_error();
    }
    Json call(std::string_view command, const Json& args = Json::object()) { return harness.call(command, args); }
    // Discards the events of the creation, so a later take_events counts just what the test did
    // after this call.
    std::string create()
    {
        auto id = ok_value(call("create_conversation"))["id"].get<std::string>();
        harness.take_events();
        return id;
    }
    // Distinct updated_at values: the store's clock has millisecond resolution.
    static void next_millisecond() { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }
    // Keeps the order of the snapshot, which the tests use to see which conversation was updated
    // last.
    std::vector<std::string> snapshot_ids()
    {
        std::vector<std::string> ids;
        auto snapshot = ok_value(call("workspace_snapshot"));
        for (auto& conversation : snapshot["conversations"])
            ids.push_back(conversation["id"].get<std::string>());
        return ids;
    }

    // The order of these two members matters: harness is constructed from home.path(), and members
    // are destroyed in reverse, so the folder outlives the process object.
    TempFolder home;
    HarnessProcess harness;
};

TEST_F(HarnessChat, CreateWritesOneRowOneAuditRowAndOneEvent)
{
    auto created = ok_value(call("create_conversation"));
    // take_events counts from the previous take. The 1 expected further down therefore covers the
    // second successful creation and shows that the refused one sent no event.
    EXPECT_EQ(harness.take_events(), 1);
    std::string id = created["id"];
    EXPECT_EQ(created["title"], "New conversation");
    EXPECT_EQ(created["projectId"], nullptr);
    EXPECT_EQ(created["pinned"], false);
    EXPECT_EQ(created["createdAt"], created["updatedAt"]);
    EXPECT_EQ(stored("SELECT actor, action, target, result FROM audit_log ORDER BY id DESC LIMIT 1"),
        "user|conversation.create|" + id + "|success");
    EXPECT_EQ(stored("SELECT title, project_id IS NULL, pinned, created_at = updated_at FROM conversations"),
        "New conversation|1|0|1");

    // A null projectId means no project, and an unknown key such as `junk` is ignored instead of
    // refused.
    EXPECT_EQ(ok_value(call("create_conversation", { { "projectId", nullptr }, { "junk", 1 } }))["projectId"], nullptr);
    EXPECT_EQ(error_text(call("create_conversation", { { "projectId", "nope" } })), "Choose a saved project folder.");
    EXPECT_EQ(harness.take_events(), 1);
    // Two creations succeeded and the one with an unknown project was refused, so a count of 3
    // would mean the refusal came after the insert.
    EXPECT_EQ(stored("SELECT count(*) FROM conversations"), "2");
}

TEST_F(HarnessChat, RenameTrimsValidatesAndMovesToTheTop)
{
    auto first = create();
    // Without the pause both rows could carry the same updated_at, and the order checked next
    // would not be settled by time.
    next_millisecond();
    auto second = create();
    EXPECT_EQ(snapshot_ids(), (std::vector<std::string> { second, first }));
    next_millisecond();
    auto renamed = ok_value(call("rename_conversation", { { "id", first }, { "title", "  hi  " } }));
    EXPECT_EQ(harness.take_events(), 1);
    EXPECT_EQ(renamed["title"], "hi");
    // The rename gave `first` a newer updated_at, which swaps the order seen before it.
    EXPECT_EQ(snapshot_ids(), (std::vector<std::string> { first, second }));

    // Builds 121 two-byte characters, 242 bytes in all, which is one character past the limit of
    // 120.
    std::string e121;
    for (int i = 0; i < 121; ++i)
        e121 += "\xc3\xa9";
    // Spaces and the no-break space are trimmed away to an empty name. The last title needs its
    // explicit length of 4, since a plain literal would end at the leading zero byte and become
    // empty.
    for (auto title : { std::string("   "), std::string("\xc2\xa0"), e121, std::string("\0abc", 4) })
        EXPECT_EQ(error_text(call("rename_conversation", { { "id", first }, { "title", title } })),
            "Use a conversation name between 1 and 120 characters.");
    EXPECT_EQ(harness.take_events(), 0);
    // The four refused names left no audit row, so the one successful rename is all that is
    // counted.
    EXPECT_EQ(stored("SELECT count(*) FROM audit_log WHERE action = 'conversation.rename'"), "1");
}

TEST_F(HarnessChat, PinAndMoveLeaveTheOrderAndAudit)
{
    // The project row is put straight into the store, because moving a conversation needs a saved
    // project to point at.
    exec("INSERT INTO projects VALUES ('p1', 'app', '/app')");
    auto first = create();
    next_millisecond();
    auto second = create();
    EXPECT_EQ(ok_value(call("set_conversation_pinned", { { "id", first }, { "pinned", true } })), nullptr);
    // Pinning a pinned conversation is not treated as a no-op: it answers null, sends an event and
    // writes a second `conversation.pin` row. That is why the three pin calls and one move give 4
    // events.
    EXPECT_EQ(ok_value(call("set_conversation_pinned", { { "id", first }, { "pinned", true } })), nullptr);
    EXPECT_EQ(ok_value(call("set_conversation_pinned", { { "id", first }, { "pinned", false } })), nullptr);
    EXPECT_EQ(ok_value(call("move_conversation", { { "id", first }, { "projectId", "p1" } })), nullptr);
    EXPECT_EQ(harness.take_events(), 4);
    // `first` stays behind `second` although it was changed four times, so pinning and moving must
    // not touch the value that the listing is sorted by. This also makes index 1 the moved
    // conversation in the next check.
    EXPECT_EQ(snapshot_ids(), (std::vector<std::string> { second, first }));
    auto snapshot = ok_value(call("workspace_snapshot"));
    EXPECT_EQ(snapshot["conversations"][1]["projectId"], "p1");
    EXPECT_EQ(snapshot["projects"], Json::parse(R"([{"id":"p1","name":"app","path":"/app"}])"));
    // Leaving projectId out is accepted, unlike an id that names no project. It accounts for the
    // second `conversation.move` row below, while the refused move leaves none.
    EXPECT_EQ(ok_value(call("move_conversation", { { "id", first } })), nullptr);
    EXPECT_EQ(error_text(call("move_conversation", { { "id", first }, { "projectId", "nope" } })),
        "Choose a saved project folder.");
    EXPECT_EQ(stored("SELECT action FROM audit_log WHERE target = '" + first + "' ORDER BY id"),
        "conversation.create\nconversation.pin\nconversation.pin\nconversation.unpin\nconversation.move\n"
        "conversation.move");
}

TEST_F(HarnessChat, UnknownConversationsAnswerNotFoundWithoutAnEvent)
{
    // The other arguments are valid, so the missing conversation is the sole reason for refusal.
    // The command name is printed on failure because the loop shares one expectation.
    for (auto [command, args] : std::initializer_list<std::pair<const char*, Json>> {
             { "rename_conversation", { { "id", "nope" }, { "title", "x" } } },
             { "move_conversation", { { "id", "nope" }, { "projectId", nullptr } } },
             { "set_conversation_pinned", { { "id", "nope" }, { "pinned", true } } },
             { "delete_conversation", { { "id", "nope" } } },
         })
        EXPECT_EQ(error_text(call(command, args)), "This conversation no longer exists.") << command;
    // The listing's lookup answers with the store's own message.
    EXPECT_EQ(error_text(call("list_messages", { { "conversationId", "nope" } })),
        "The local database could not complete this operation. Please retry.");
    EXPECT_EQ(harness.take_events(), 0);
    // No conversation is created in this test, so the log must be completely empty, not merely
    // unchanged.
    EXPECT_EQ(stored("SELECT count(*) FROM audit_log"), "0");
}

TEST_F(HarnessChat, DeleteRemovesMessagesAndTheirIndexEntries)
{
    auto id = create();
    auto other = create();
    // Both conversations get a message with the same word, so the test can tell removing one index
    // entry from clearing them all, and from clearing none.
    exec("INSERT INTO messages(id, conversation_id, role, content) VALUES ('m1', '" + id
        + "', 'user', 'walrus tusk'), ('m2', '" + other + "', 'user', 'walrus song')");
    EXPECT_EQ(ok_value(call("search_conversations", { { "query", "walrus" } })).size(), 2u);
    EXPECT_EQ(ok_value(call("delete_conversation", { { "id", id } })), nullptr);
    EXPECT_EQ(harness.take_events(), 1);
    EXPECT_EQ(stored("SELECT count(*) FROM messages WHERE conversation_id = '" + id + "'"), "0");
    // One match is left, from the other conversation. Counting in the index itself would reveal an
    // entry whose message row is already gone.
    EXPECT_EQ(stored("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'walrus'"), "1");
    // This special insert stores nothing: it asks FTS5 to check its index, and the statement fails
    // if the check finds damage, which exec then reports.
    exec("INSERT INTO messages_fts(messages_fts) VALUES ('integrity-check')");
    EXPECT_EQ(ok_value(call("search_conversations", { { "query", "walrus" } })), Json::array({ other }));
    EXPECT_EQ(
        stored("SELECT actor, action, result FROM audit_log WHERE target = '" + id + "' ORDER BY id DESC LIMIT 1"),
        "user|conversation.delete|success");
}

TEST_F(HarnessChat, DeleteIsRefusedWhileTheStoreHoldsARunningReply)
{
    auto id = create();
    // The streaming row is written by hand and no reply is running in the process, so the refusal
    // has to come from the stored status.
    exec("INSERT INTO messages(id, conversation_id, role, content, status) VALUES ('r', '" + id
        + "', 'assistant', '', 'streaming')");
    EXPECT_EQ(error_text(call("delete_conversation", { { "id", id } })),
        "Stop this conversation's response before deleting it.");
    EXPECT_EQ(harness.take_events(), 0);
    EXPECT_EQ(stored("SELECT count(*) FROM conversations"), "1");
}

TEST_F(HarnessChat, SearchUsesTitlesAndTheMessageIndexAndEmitsNothing)
{
    auto plan = create();
    ok_value(call("rename_conversation", { { "id", plan }, { "title", "Plan" } }));
    next_millisecond();
    // Created after the rename and a pause, so this conversation is the newer one and comes first
    // when the empty query lists both.
    auto cafe = create();
    exec("INSERT INTO messages(id, conversation_id, role, content) VALUES ('m', '" + cafe
        + "', 'user', 'caf\xc3\xa9 au lait')");
    harness.take_events();
    EXPECT_EQ(ok_value(call("search_conversations", { { "query", "plan" } })), Json::array({ plan }));
    // The query holds the capital letter as C3 89 and the message the small one as C3 A9, so a
    // match needs case folding beyond ASCII.
    EXPECT_EQ(ok_value(call("search_conversations", { { "query", "CAF\xc3\x89" } })), Json::array({ cafe }));
    EXPECT_EQ(ok_value(call("search_conversations", { { "query", "" } })), Json::array({ cafe, plan }));
    // A lone double quote would be a syntax error in a raw FTS5 query. It has to be searched for
    // as text, which here finds nothing and answers an empty array, not an error.
    EXPECT_EQ(ok_value(call("search_conversations", { { "query", "a\"b" } })), Json::array());
    // 256 characters is the last accepted length and 257 the first refused one. A tab is refused
    // as a control character however short the query is.
    EXPECT_EQ(ok_value(call("search_conversations", { { "query", std::string(256, 'x') } })), Json::array());
    for (auto query : { std::string(257, 'x'), std::string("a\tb") })
        EXPECT_EQ(error_text(call("search_conversations", { { "query", query } })),
            "Use a search of at most 256 characters without control characters.");
    // Searching is a read, so neither the successful nor the refused queries may announce a
    // change.
    EXPECT_EQ(harness.take_events(), 0);
}

TEST_F(HarnessChat, ListMessagesKeepsInsertionOrderAndNullsUnreadableBlocks)
{
    auto id = create();
    // The ids are chosen so that sorting by id would put `b` before `z`. The second row's blocks
    // are valid JSON but an object and not an array, and are listed as null without failing the
    // whole listing.
    exec("INSERT INTO messages(id, conversation_id, role, content, blocks, input_tokens) VALUES "
         "('z', '"
        + id + R"(', 'assistant', 'a', '[{"type":"text","text":"a"}]', 5), ('b', ')" + id
        + "', 'tool', '', '{}', NULL)");
    auto listed = ok_value(call("list_messages", { { "conversationId", id } }));
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0],
        Json::parse(R"({"id":"z","conversationId":")" + id
            + R"(","role":"assistant","content":"a","model":null,"status":"complete",)"
              R"("errorMessage":null,"inputTokens":5,"outputTokens":null,)"
              R"("blocks":[{"type":"text","text":"a"}]})"));
    EXPECT_EQ(listed[1]["blocks"], nullptr);
    EXPECT_EQ(harness.take_events(), 0);
}

TEST_F(HarnessChat, ThemeChanges)
{
    EXPECT_EQ(ok_value(call("set_theme", { { "theme", "rose-pine-moon" } })), nullptr);
    EXPECT_EQ(harness.take_events(), 1);
    EXPECT_EQ(ok_value(call("workspace_snapshot"))["theme"], "rose-pine-moon");
    // Theme names match by exact case, and the empty name is refused instead of meaning the
    // default.
    for (auto theme : { "Rose-Pine", "" })
        EXPECT_EQ(error_text(call("set_theme", { { "theme", theme } })), "Choose a supported Rosé Pine theme.");
    EXPECT_EQ(harness.take_events(), 0);
    // Puts an unsupported name in the store, which the command would have refused. The snapshot
    // then reports `rose-pine`, but reading must not repair the row, so the stored value stays as
    // written.
    exec("UPDATE settings SET value = 'Rose-Pine' WHERE key = 'theme'");
    EXPECT_EQ(ok_value(call("workspace_snapshot"))["theme"], "rose-pine");
    EXPECT_EQ(stored("SELECT value FROM settings"), "Rose-Pine");
    // Theme changes send an event but are not audited, so the log is empty even after the
    // successful change.
    EXPECT_EQ(stored("SELECT count(*) FROM audit_log"), "0");
}

TEST_F(HarnessChat, PermissionRules)
{
    // The project names differ in case alone. The expected list puts `B` before `b`, as byte order
    // does (0x42 before 0x62), although p1 was inserted first and has the smaller id.
    exec("PRAGMA foreign_keys = ON; INSERT INTO projects VALUES ('p1', 'b', '/x'), ('p2', 'B', '/y'); INSERT INTO "
         "permission_rules(project_id, tool, pattern) VALUES ('p1', 'command', 'ls'), ('p2', 'command', 'npm test')");
    EXPECT_EQ(ok_value(call("list_permission_rules")),
        Json::parse(R"([{"projectId":"p2","projectName":"B","tool":"command","pattern":"npm test"},)"
                    R"({"projectId":"p1","projectName":"b","tool":"command","pattern":"ls"}])"));
    Json rule = { { "rule",
        { { "projectId", "p2" }, { "projectName", "B" }, { "tool", "command" }, { "pattern", "npm test" } } } };
    EXPECT_EQ(ok_value(call("delete_permission_rule", rule)), nullptr);
    // Removing a rule that is already gone succeeds as well and is audited again, hence the count
    // of 2 below.
    EXPECT_EQ(ok_value(call("delete_permission_rule", rule)), nullptr);
    EXPECT_EQ(stored("SELECT count(*) FROM audit_log WHERE action = 'permission.remove' AND result = 'command: npm "
                     "test'"),
        "2");
    exec("PRAGMA foreign_keys = ON; DELETE FROM projects WHERE id = 'p1'");
    EXPECT_EQ(stored("SELECT count(*) FROM permission_rules WHERE project_id = 'p1'"), "0");
    EXPECT_EQ(harness.take_events(), 0);
}

TEST_F(HarnessChat, ArgumentErrorsStoreNothing)
{
    auto id = create();
    // Taken after the creation, so the comparison at the end covers the refused calls and not the
    // row that create wrote.
    auto audit_rows = stored("SELECT count(*) FROM audit_log");
    struct Case {
        // The line has no id yet; the loop adds one, which is then used to find the matching
        // answer. Where `id` and `title` both have the wrong type, the error names `id`, the
        // argument that is read first.
        Json line;
        std::string error; // the whole text, or its start when `prefix`
        bool prefix = false;
    } cases[] = {
        { { { "cmd", "rename_conversation" }, { "args", { { "ID", id }, { "title", "x" } } } },
            "invalid args `id` for command `rename_conversation`: command rename_conversation missing required key "
            "id" },
        { { { "cmd", "list_messages" }, { "args", { { "conversationID", id } } } },
            "invalid args `conversationId` for command `list_messages`: command list_messages missing required key "
            "conversationId" },
        { { { "cmd", "set_conversation_pinned" }, { "args", { { "id", id }, { "pinned", "true" } } } },
            "invalid args `pinned` for command `set_conversation_pinned`: ", true },
        { { { "cmd", "rename_conversation" }, { "args", { { "id", 5 }, { "title", 7 } } } },
            "invalid args `id` for command `rename_conversation`: ", true },
        { { { "cmd", "rename_conversation" }, { "args", { { "id", id }, { "title", nullptr } } } },
            "invalid args `title` for command `rename_conversation`: ", true },
        { { { "cmd", "create_conversation" }, { "args", { { "projectId", 5 } } } },
            "invalid args `projectId` for command `create_conversation`: ", true },
        { { { "cmd", "delete_permission_rule" }, { "args", { { "rule", "p1" } } } },
            "invalid args `rule` for command `delete_permission_rule`: ", true },
        { { { "cmd", "workspace_Snapshot" }, { "args", Json::object() } }, "Command workspace_Snapshot not found" },
        { { { "cmd", "Delete_conversation" }, { "args", { { "id", id } } } }, "Command Delete_conversation not found" },
        { { { "cmd", "list_skill" }, { "args", Json::object() } }, "Command list_skill not found" },
        { { { "cmd", "set_the" }, { "args", Json::object() } }, "Command set_the not found" },
        { { { "cmd", "set_conversation_pinned_" }, { "args", Json::object() } },
            "Command set_conversation_pinned_ not found" },
    };
    int next = 1000;
    for (auto& c : cases) {
        Json line = c.line;
        line["id"] = ++next;
        harness.send_line(line);
        auto text = error_text(harness.answer(next));
        // Texts that end in a parser's own explanation are compared by their start, the others in
        // full.
        if (c.prefix)
            EXPECT_TRUE(text.starts_with(c.error)) << text;
        else
            EXPECT_EQ(text, c.error);
    }
    EXPECT_EQ(harness.take_events(), 0);
    EXPECT_EQ(stored("SELECT count(*) FROM audit_log"), audit_rows);
    // One row with the default title and no pin shows that none of the refused calls, including
    // the misspelled delete, reached the conversation.
    EXPECT_EQ(stored("SELECT title, pinned FROM conversations"), "New conversation|0");
}

TEST_F(HarnessChat, OutOfRangeSixteenBitIntegersAreRejected)
{
    // Runs when a command with a 16-bit argument is registered; the reader itself is covered in-process.
    if (!find_command("terminal_resize")) GTEST_SKIP() << "terminal_resize is not registered";
    // Each value is wrong for a different reason: too large, negative, or a floating-point number
    // despite being whole. The id `x` names no opened terminal, so the expected text also requires
    // `cols` to be refused before a terminal is looked up.
    for (auto cols : { Json(70000), Json(-1), Json(80.0) }) {
        auto text = error_text(call("terminal_resize", { { "id", "x" }, { "cols", cols }, { "rows", 1 } }));
        EXPECT_TRUE(text.starts_with("invalid args `cols` for command `terminal_resize`: ")) << text;
    }
}

} // namespace
} // namespace lv::app
