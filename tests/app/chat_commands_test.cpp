/*
 * Runs the chat commands in process against a test database and checks their answers, stored rows,
 * audit records and emitted events. The fixture sends commands through value() or error(), reads
 * the database with stored(), and counts events with take_events(), which also resets the count
 * for the next step. Several tests reach into the shared state directly to register a reply or
 * poison a lock. The last part checks answers delivered as JSON text, using a responder that can
 * be waited on.
 */
#include "../db/store_fixture.hpp"
#include "db/workspace_snapshot.hpp"
#include "in_process.hpp"

namespace lv::app {
namespace {

using testing::InProcess;

class ChatCommands : public InProcess {
protected:
    // Holds the database lock just for this query, so commands sent afterwards can take it. It
    // cannot be used once the database lock is poisoned.
    std::string stored(std::string_view sql)
    {
        auto db = lock_database(*state).value();
        return db::testing::query(*db, sql);
    }
    // Creating a conversation emits an event itself, so tests that count later events call
    // take_events() first.
    std::string create()
    {
        auto created = value("create_conversation");
        return created["id"].get<std::string>();
    }
};

TEST_F(ChatCommands, EachChangeEmitsOneEventAfterTheLockIsReleased)
{
    auto id = create();
    EXPECT_EQ(take_events(), 1);
    EXPECT_EQ(host.payloads.back(), RecordJson(nullptr));
    value("rename_conversation", { { "id", id }, { "title", "Renamed" } });
    EXPECT_EQ(take_events(), 1);
    value("set_conversation_pinned", { { "id", id }, { "pinned", true } });
    EXPECT_EQ(take_events(), 1);
    // The conversation has no project, so this move changes nothing in its place, yet it still
    // counts as a change and emits an event.
    value("move_conversation", { { "id", id }, { "projectId", nullptr } });
    EXPECT_EQ(take_events(), 1);
    value("set_theme", { { "theme", "rose-pine-dawn" } });
    EXPECT_EQ(take_events(), 1);
    value("delete_conversation", { { "id", id } });
    EXPECT_EQ(take_events(), 1);
    EXPECT_EQ(host.events.size(), 0u);
}

TEST_F(ChatCommands, ReadsAndFailuresEmitNothing)
{
    auto id = create();
    take_events();
    value("workspace_snapshot");
    value("search_conversations", { { "query", "x" } });
    value("list_messages", { { "conversationId", id } });
    value("list_permission_rules");
    // No such rule has been stored; the command still succeeds, and emits no event.
    value("delete_permission_rule",
        { { "rule", { { "projectId", "p" }, { "projectName", "n" }, { "tool", "command" }, { "pattern", "ls" } } } });
    // The failures cover a blank title, unknown ids and a theme name in the wrong case.
    error("rename_conversation", { { "id", id }, { "title", "   " } });
    error("rename_conversation", { { "id", "nope" }, { "title", "x" } });
    error("set_theme", { { "theme", "Rose-Pine" } });
    error("create_conversation", { { "projectId", "nope" } });
    error("delete_conversation", { { "id", "nope" } });
    EXPECT_EQ(take_events(), 0);
}

TEST_F(ChatCommands, DeleteAndMoveAreRefusedWhileAReplyIsRegistered)
{
    auto id = create();
    take_events();
    (*state->active_replies->lock().value())[id] = runtime::CancellationToken();
    // A token registered under the conversation's id is enough to make it count as busy; no
    // response is actually started here.
    EXPECT_EQ(error("move_conversation", { { "id", id }, { "projectId", nullptr } }),
        "Stop this conversation's response before moving it.");
    EXPECT_EQ(error("delete_conversation", { { "id", id } }), "Stop this conversation's response before deleting it.");
    EXPECT_EQ(take_events(), 0);
    // The refused commands must leave no audit record, so nothing besides the creation may be
    // found.
    EXPECT_EQ(stored("SELECT count(*) FROM audit_log WHERE action <> 'conversation.create'"), "0");
    // The same two commands now succeed, which shows that the registered token alone held them
    // back. The move comes first because it needs the conversation to exist.
    state->active_replies->lock().value()->clear();
    value("move_conversation", { { "id", id }, { "projectId", nullptr } });
    value("delete_conversation", { { "id", id } });
    EXPECT_EQ(stored("SELECT count(*) FROM conversations"), "0");
}

TEST_F(ChatCommands, PoisonedLocksAreStateUnavailable)
{
    auto id = create();
    state->active_replies->poison();
    EXPECT_EQ(
        error("delete_conversation", { { "id", id } }), "The workspace is unavailable. Restart the app and try again.");
    // The delete must fail before it removes the row. This query has to run before the database
    // lock is poisoned below, as it takes that lock too.
    EXPECT_EQ(stored("SELECT count(*) FROM conversations"), "1");
    take_events();
    state->db.poison();
    for (auto name : { "workspace_snapshot", "create_conversation", "list_permission_rules" })
        EXPECT_EQ(error(name), "The workspace is unavailable. Restart the app and try again.") << name;
    EXPECT_EQ(error("delete_permission_rule",
                  { { "rule",
                      { { "projectId", "p" }, { "projectName", "n" }, { "tool", "command" }, { "pattern", "ls" } } } }),
        "The workspace is unavailable. Restart the app and try again.");
    EXPECT_EQ(take_events(), 0);
}

TEST_F(ChatCommands, PermissionRuleCommands)
{
    {
        // The inner block releases the lock before the commands below need it.
        auto db = lock_database(*state).value();
        ASSERT_TRUE(db->execute("INSERT INTO projects VALUES ('p1', 'b', '/x'), ('p2', 'B', '/y'); "
                                "INSERT INTO permission_rules(project_id, tool, pattern) VALUES ('p1', 'command', "
                                "'ls'), ('p2', 'command', 'npm test')"));
    }
    // The names "b" and "B" are equal in lower case, so their own bytes decide: "B" is 0x42 and
    // "b" is 0x62, which puts p2 first although p1 was inserted first.
    EXPECT_EQ(dump_json(value("list_permission_rules")),
        R"([{"projectId":"p2","projectName":"B","tool":"command","pattern":"npm test"},)"
        R"({"projectId":"p1","projectName":"b","tool":"command","pattern":"ls"}])");
    Json rule = { { "projectId", "p2" }, { "projectName", "B" }, { "tool", "command" }, { "pattern", "npm test" } };
    EXPECT_EQ(value("delete_permission_rule", { { "rule", rule } }), RecordJson(nullptr));
    // The rule is already gone, but deleting it again succeeds and is audited again, hence the
    // count of 2 below.
    EXPECT_EQ(value("delete_permission_rule", { { "rule", rule } }), RecordJson(nullptr));
    EXPECT_EQ(stored("SELECT count(*) FROM audit_log WHERE action = 'permission.remove' AND result = 'command: npm "
                     "test'"),
        "2");

    // All four keys are required; the first bad argument names `rule`.
    Json partial = rule;
    partial.erase("projectName");
    EXPECT_TRUE(error("delete_permission_rule", { { "rule", partial } })
                    .starts_with("invalid args `rule` for command `delete_permission_rule`: "));
    EXPECT_EQ(error("delete_permission_rule"),
        "invalid args `rule` for command `delete_permission_rule`: command delete_permission_rule missing required "
        "key rule");
    // Still the two removals: calls with bad arguments add no audit record, and neither did the
    // rows inserted directly.
    EXPECT_EQ(stored("SELECT count(*) FROM audit_log"), "2");
}

TEST_F(ChatCommands, ResultsKeepTheirRecordShape)
{
    // The unknown key "junk" is ignored rather than refused.
    auto created = value("create_conversation", { { "projectId", nullptr }, { "junk", 1 } });
    std::vector<std::string> keys;
    for (auto& [key, member] : created.items())
        keys.push_back(key);
    // Compares the order of the keys as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string> { "id", "title", "createdAt", "updatedAt", "projectId", "pinned" }));
    EXPECT_EQ(created["projectId"], RecordJson(nullptr));
    // Leaving out projectId is accepted, as an explicit null is in the other tests.
    EXPECT_EQ(value("move_conversation", { { "id", created["id"] } }), RecordJson(nullptr));
    // An empty query matches the conversation instead of giving an empty result.
    EXPECT_EQ(value("search_conversations", { { "query", "" } }), RecordJson::array({ created["id"] }));
    EXPECT_EQ(value("list_messages", { { "conversationId", created["id"] } }), RecordJson::array());
}

// Keeps an answer written as text as it came, as the window's responder passes it to the page,
// from whichever thread gives it.
class TextResponder : public Responder {
public:
    void resolve(RecordJson value) override
    {
        keep([&] { values.push_back(std::move(value)); });
    }
    void resolve_text(JsonText json) override
    {
        keep([&] { texts.push_back(std::move(json.text)); });
    }
    void reject(RecordJson error) override
    {
        keep([&] { errors.push_back(std::move(error)); });
    }
    void wait()
    {
        std::unique_lock lock(mutex_);
        // The condition is tested under the lock, so an answer given before wait() is called is
        // not missed. It returns after the first answer of any kind; the test then reads the lists
        // without the lock and so relies on there being a single answer.
        answered_.wait(lock, [this] { return !values.empty() || !texts.empty() || !errors.empty(); });
    }
    std::vector<RecordJson> values, errors;
    std::vector<std::string> texts;

private:
    // Stores the answer and wakes the waiter under one lock, so wait() cannot see a list while it
    // is being changed.
    template <class Keep> void keep(Keep&& keep)
    {
        std::lock_guard lock(mutex_);
        keep();
        answered_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable answered_;
};

TEST_F(ChatCommands, TheSnapshotIsAnsweredAsTheTextOfItsRecord)
{
    std::string record;
    {
        // The lock must be gone before the command is invoked: this thread later blocks in wait(),
        // and a command needing the database from another thread could then never answer.
        auto db = lock_database(*state).value();
        // The quote and the backslash in the project name need escaping in JSON.
        ASSERT_TRUE(db->execute("INSERT INTO projects VALUES ('p', 'a \"b\" \\', '/p')"));
        auto insert = db->prepare("INSERT INTO conversations(id, title, project_id) VALUES (?1, ?2, ?3)").value();
        // The title mixes a newline, the line separator U+2028 and two malformed sequences, an
        // overlong NUL (C0 80) and a surrogate (ED A0 80), so both routes to the text must treat
        // bad bytes alike.
        insert.bind_all("c1", "line\nbreak \xE2\x80\xA8 bad \xC0\x80 \xED\xA0\x80 end", "p");
        ASSERT_TRUE(insert.run());
        // The expected text comes from loading and dumping the snapshot here, so the test compares
        // two routes rather than a fixed string.
        record = dump_json(to_json(db::load_workspace_snapshot(*db).value()));
    }
    auto responder = std::make_shared<TextResponder>();
    CommandCall call;
    call.name = "workspace_snapshot";
    // The test keeps its own shared pointer because the call, with its copy, is moved away.
    call.responder = responder;
    ASSERT_TRUE(handle_invoke(host, *state, std::move(call)));
    responder->wait();
    EXPECT_TRUE(responder->values.empty() && responder->errors.empty());
    ASSERT_EQ(responder->texts.size(), 1u);
    EXPECT_EQ(responder->texts[0], record);
    // A responder that takes values reads the text back into the same value.
    EXPECT_EQ(dump_json(value("workspace_snapshot")), record);
}

TEST(Responder, TextThatDoesNotReadBackIsAnsweredAsUnavailable)
{
    testing::RecordingResponder responder;
    // The array and the object are never closed, so parsing fails and the responder must answer
    // with an error instead of a value.
    responder.resolve_text(JsonText { R"({"conversations":[)" });
    ASSERT_TRUE(responder.answer);
    EXPECT_FALSE(responder.answer->ok);
    EXPECT_EQ(responder.answer->value, "The workspace is unavailable. Restart the app and try again.");
}

} // namespace
} // namespace lv::app
