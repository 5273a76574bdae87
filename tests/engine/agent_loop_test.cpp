// The reply loop in process: a scripted provider, a recording channel and a real store.

#include "agent/permission_wait.hpp"
#include "agent/tool_phase.hpp"
#include "db/messages.hpp"
#include "engine_fixture.hpp"

#include <thread>

namespace lv::agent::testing {
namespace {

const std::string stopped(stopped_text);

// Prints one line per result in stored order, with "!" after the id of an error and ":" after that
// of a success, as in "t1!Stopped by the user.". The row must have blocks and hold nothing but
// tool results, since std::get throws on another kind.
std::string results_of(const db::Message& tool_row)
{
    std::string out;
    for (auto& block : *tool_row.blocks) {
        auto& result = std::get<db::ToolResultBlock>(block);
        out += result.tool_use_id + (result.is_error ? "!" : ":") + result.content + "\n";
    }
    return out;
}

class AgentLoop : public EngineTest {
protected:
    std::vector<db::Message> stored(const std::string& conversation)
    {
        return with_db([&](db::Connection& c) { return db::list_conversation_messages(c, conversation).value(); });
    }
    // Rows for conversation actions are left out, so the tests see what the run itself recorded,
    // in the order it happened.
    std::string audit()
    {
        return rows("SELECT actor || ' ' || action || ' ' || result FROM audit_log WHERE action NOT LIKE "
                    "'conversation.%' ORDER BY id");
    }
    // Answers every question with `decision`, and remembers the questions.
    void answer_with(PermissionDecision decision)
    {
        // The answer is given from within the handler, so the question must already be among the
        // pending ones when the handler receives it.
        channel->on_permission([this, decision](const RecordJson& request) {
            asked.push_back(request);
            (void)answer_pending_permission(*state.pending_permissions, request["id"].get<std::string>(), decision);
        });
    }
    // Questions in the order they came, each added before it is answered; the size tells how often
    // the user was asked.
    std::vector<RecordJson> asked;
};

TEST_F(AgentLoop, TextReplyStreamsAndEndsComplete)
{
    auto conversation = new_conversation(false);
    ScriptedProvider provider({ ScriptedTurn::text({ "Hello", "", ", world" }) });
    auto row = run(conversation, provider).value();
    EXPECT_EQ(row.content, "Hello, world");
    EXPECT_EQ(row.status, db::MessageStatus::Complete);
    // The scripted turn reports 12 and 5 when a test gives no counts of its own.
    EXPECT_EQ(row.input_tokens, 12);
    EXPECT_EQ(row.output_tokens, 5);
    EXPECT_EQ(row.blocks, std::nullopt);
    EXPECT_EQ(row.error_message, std::nullopt);
    EXPECT_EQ(channel->types(), (std::vector<std::string> { "started", "delta", "delta", "delta" }));
    // Message 0 is "started" and 1 is "Hello", so 2 is the empty piece: it is passed on as a
    // delta, not dropped.
    EXPECT_EQ(dump_json(channel->messages()[2]), R"({"type":"delta","text":""})");
    // The returned row must equal the stored one in every field, so a caller can use it without
    // reading the store again.
    EXPECT_EQ(stored(conversation).back(), row);
    EXPECT_EQ(audit(), "user provider.lumavell.request started\nprovider provider.lumavell.response complete");

    // Without a project there are no tools, no system prompt and no environment row.
    auto request = provider.requests().at(0);
    EXPECT_TRUE(request.tools.empty());
    EXPECT_EQ(request.system, std::nullopt);
    EXPECT_EQ(request.model, "model-1");
    EXPECT_EQ(rows("SELECT count(*) FROM messages WHERE role = 'system'"), "0");
}

TEST_F(AgentLoop, SelectedSkillIsTheWholePromptWithoutTools)
{
    auto conversation = new_conversation(false);
    ScriptedProvider provider({ ScriptedTurn::text({ "ok" }) });
    run(conversation, provider, "/verify the build").value();
    auto system = provider.requests().at(0).system;
    ASSERT_TRUE(system);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the prompt begins with this sentence.
    EXPECT_EQ(system->rfind("The user turned on these skills.", 0), 0u);
    EXPECT_NE(system->find("<skill name=\"verify\">"), std::string::npos);
    EXPECT_EQ(system->find("You are Lumavell"), std::string::npos);
    // The text is stored and sent as the user wrote it, the "/name" included.
    EXPECT_EQ(provider.requests()[0].messages[0]["content"][0]["text"], "/verify the build");
}

// A provider error after some text has arrived still gives a row: the run succeeds, and the row
// carries the partial text, the token counts and the error message.
TEST_F(AgentLoop, GatewayFailureIsAFailedRowNotAnError)
{
    auto conversation = new_conversation(false);
    auto turn = ScriptedTurn::text({ "Par" }, 5, 1);
    turn.error = AppError::provider("Lumavell interrupted this response. Please try again.");
    ScriptedProvider provider({ turn });
    auto row = run(conversation, provider).value();
    EXPECT_EQ(row.status, db::MessageStatus::Failed);
    EXPECT_EQ(row.content, "Par");
    EXPECT_EQ(row.error_message, "Lumavell interrupted this response. Please try again.");
    EXPECT_EQ(row.input_tokens, 5);
}

// Three spaces are within the byte range but do not count as a message. The refusal comes before
// anything starts, so the channel does not even get "started", and the caller receives an error
// instead of a row.
TEST_F(AgentLoop, RefusedBeginIsTheRunsError)
{
    auto conversation = new_conversation(false);
    ScriptedProvider provider({ ScriptedTurn::text({ "x" }) });
    auto result = run(conversation, provider, "   ");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Write a message between 1 and 65,536 bytes.");
    EXPECT_EQ(provider.request_count(), 0u);
    EXPECT_TRUE(channel->messages().empty());
}

TEST_F(AgentLoop, StopDuringStreamingKeepsTheTextAndDropsToolUses)
{
    auto conversation = new_conversation(true);
    auto turn = ScriptedTurn::tools("Partial", { read_call("t1", "notes.txt") });
    // Keeps the scripted turn open after its text, so the reply cannot finish before the other
    // thread stops it.
    turn.hold_until_stopped = true;
    ScriptedProvider provider({ turn });
    // Waits for the first delta before cancelling. An earlier stop could end the run before any
    // text arrived, and the row would then have no "Partial" to keep.
    std::thread stopper([&] {
        while (channel->of_type("delta").empty())
            std::this_thread::sleep_for(1ms);
        stop.cancel();
    });
    auto row = run(conversation, provider).value();
    stopper.join();
    EXPECT_EQ(row.status, db::MessageStatus::Cancelled);
    EXPECT_EQ(row.error_message, stopped);
    EXPECT_EQ(row.content, "Partial");
    // The tool use was part of the turn but never ran; dropping the blocks means this reply leaves
    // no call without a result in the history.
    EXPECT_EQ(row.blocks, std::nullopt);
    EXPECT_EQ(stored(conversation).back(), row);
}

TEST_F(AgentLoop, DeadlineDuringStreamingIsTheTimeLimit)
{
    auto conversation = new_conversation(false);
    auto turn = ScriptedTurn::text({ "Slow" });
    turn.hold_until_stopped = true;
    ScriptedProvider provider({ turn });
    // The limit is 150 ms here, yet the message expected below speaks of 30 minutes: its text is
    // fixed and does not follow the limit passed in.
    auto row = run(conversation, provider, "Hello", 150ms).value();
    EXPECT_EQ(row.status, db::MessageStatus::Cancelled);
    EXPECT_EQ(row.error_message, "Error: timed out after 30 minutes. Send a message to continue.");
    // The deadline ends the run without setting the user's stop flag, which is how the two endings
    // get different messages.
    EXPECT_FALSE(stop.is_cancelled());
}

TEST_F(AgentLoop, PageGoneBeforeTheStartStopsBeforeAnyRequest)
{
    auto conversation = new_conversation(false);
    channel->close();
    ScriptedProvider provider({ ScriptedTurn::text({ "x" }) });
    auto row = run(conversation, provider).value();
    // The test never cancels; the run sets the stop flag itself once the channel is closed. The
    // reply's row exists by then, so it ends as cancelled instead of being absent.
    EXPECT_TRUE(stop.is_cancelled());
    EXPECT_EQ(provider.request_count(), 0u);
    EXPECT_EQ(row.status, db::MessageStatus::Cancelled);
    EXPECT_EQ(row.error_message, stopped);
}

TEST_F(AgentLoop, PageGoneDuringStreamingStopsAtTheNextPiece)
{
    auto conversation = new_conversation(false);
    channel->refuse("delta");
    ScriptedProvider provider({ ScriptedTurn::text({ "a", "b" }) });
    auto row = run(conversation, provider).value();
    EXPECT_EQ(row.status, db::MessageStatus::Cancelled);
    EXPECT_EQ(row.error_message, stopped);
    // "a" is kept although its delta was refused, so a piece joins the text whether or not it
    // could be delivered. "b" comes after the stop and is not taken.
    EXPECT_EQ(row.content, "a");
}

// Without a project there is nothing to run the call against, so the reply ends after one request.
// The text and the tool use are still stored as two blocks, and the row is sent as a "message".
TEST_F(AgentLoop, ToolUseWithoutAProjectEndsWithTheBlocksStored)
{
    auto conversation = new_conversation(false);
    ScriptedProvider provider({ ScriptedTurn::tools("Reading it.", { read_call("t1", "notes.txt") }) });
    auto row = run(conversation, provider).value();
    EXPECT_EQ(row.status, db::MessageStatus::Complete);
    ASSERT_TRUE(row.blocks);
    EXPECT_EQ(row.blocks->size(), 2u);
    EXPECT_EQ(provider.request_count(), 1u);
    EXPECT_EQ(channel->types(), (std::vector<std::string> { "started", "delta", "message" }));
}

// The stop reason decides whether tools run, not the presence of a call. Here the project is set
// and the file could be read, yet the turn ends the reply.
TEST_F(AgentLoop, ToolUseWithAnotherStopReasonRunsNothing)
{
    auto conversation = new_conversation(true);
    auto turn = ScriptedTurn::tools("", { read_call("t1", "notes.txt") });
    turn.stop_reason = std::string("max_tokens");
    ScriptedProvider provider({ turn });
    auto row = run(conversation, provider).value();
    // The empty text makes neither a block nor a delta, so the tool use is the only block.
    EXPECT_EQ(row.blocks->size(), 1u);
    EXPECT_EQ(provider.request_count(), 1u);
    EXPECT_EQ(channel->types(), (std::vector<std::string> { "started" }));
}

TEST_F(AgentLoop, ReadOnlyToolRunsAndTheNextTurnSeesItsResult)
{
    auto conversation = new_conversation(true);
    ScriptedProvider provider(
        { ScriptedTurn::tools("Reading it.", { read_call("t1", "notes.txt") }), ScriptedTurn::text({ "Done." }) });
    auto row = run(conversation, provider).value();
    EXPECT_EQ(row.content, "Done.");
    // This local name hides the fixture's rows() query for the rest of the test.
    auto rows = stored(conversation);
    ASSERT_EQ(rows.size(), 5u); // system, user, assistant, tool, assistant
    EXPECT_EQ(rows[0].role, db::Role::System);
    EXPECT_NE(rows[0].content.find("Project folder: " + project_folder.path().string() + "\n"), std::string::npos);
    EXPECT_EQ(rows[3].role, db::Role::Tool);
    // The closing text reply sends no "message" after its delta, just as a reply without tools
    // does not.
    EXPECT_EQ(
        channel->types(), (std::vector<std::string> { "started", "delta", "message", "message", "message", "delta" }));

    auto second = provider.requests().at(1);
    // The user message, the assistant's tool use and the tool results. The system row is not among
    // them, as the environment text travels in the system prompt.
    ASSERT_EQ(second.messages.size(), 3u);
    auto& results = second.messages[2]["content"];
    EXPECT_EQ(results[0]["tool_use_id"], "t1");
    EXPECT_EQ(results[0]["is_error"], false);
    EXPECT_NE(results[0]["content"].get<std::string>().find("one"), std::string::npos);
    // Both turns get the same system prompt and the seven tools.
    EXPECT_EQ(provider.requests()[0].system, second.system);
    EXPECT_EQ(second.tools.size(), 7u);
    EXPECT_NE(second.system->find("<environment>"), std::string::npos);
}

TEST_F(AgentLoop, EnvironmentRowIsRewrittenOnlyWhenThePathChanged)
{
    auto conversation = new_conversation(true);
    auto project = project_row();
    // Plants a row with the right path but an outdated platform. The first run must leave it as it
    // is, because only the path is compared.
    with_db([&](db::Connection& c) {
        return db::save_environment_message(
            c, conversation, "<environment>\nProject folder: " + project.path + "\nPlatform: Old\n</environment>")
            .value();
    });
    // One provider serves both runs and hands out its turns in order: "a" to the first, "b" to the
    // second.
    ScriptedProvider provider({ ScriptedTurn::text({ "a" }), ScriptedTurn::text({ "b" }) });
    run(conversation, provider).value();
    EXPECT_EQ(rows("SELECT content FROM messages WHERE role = 'system'"),
        "<environment>\nProject folder: " + project.path + "\nPlatform: Old\n</environment>");

    with_db([&](db::Connection& c) {
        return db::save_environment_message(c, conversation, "Project folder: /moved\n").value();
    });
    run(conversation, provider).value();
    auto content = rows("SELECT content FROM messages WHERE role = 'system'");
    // A changed path rewrites the whole row, so the platform is brought up to date as well. The
    // expected text names Linux, which ties this test to that platform.
    EXPECT_EQ(content.rfind("<environment>\nProject folder: " + project.path + "\nPlatform: Linux\n", 0), 0u);
    EXPECT_EQ(rows("SELECT count(*) FROM messages WHERE role = 'system'"), "1");
}

TEST_F(AgentLoop, FiftiethTurnPausesAfterItsToolCalls)
{
    auto conversation = new_conversation(true);
    // The last argument makes the provider repeat its single turn, so the model never stops asking
    // for a tool and only the step limit can end the run.
    ScriptedProvider provider({ ScriptedTurn::tools("", { read_call("t", "notes.txt") }) }, true);
    auto row = run(conversation, provider).value();
    EXPECT_EQ(provider.request_count(), 50u);
    EXPECT_EQ(row.status, db::MessageStatus::Complete);
    EXPECT_EQ(row.error_message, "Paused after 50 steps. Send a message to let it continue.");
    // Fifty requests and fifty tool rows: the last turn's call still runs before the pause, so no
    // call is left without its result.
    EXPECT_EQ(rows("SELECT count(*) FROM messages WHERE role = 'tool'"), "50");
    // No row was opened for a fifty-first turn and left unfinished.
    EXPECT_EQ(rows("SELECT count(*) FROM messages WHERE status = 'streaming'"), "0");
}

TEST_F(AgentLoop, AllowOnceRunsTheCommandAndAsksAgainNextTime)
{
    auto conversation = new_conversation(true);
    answer_with(PermissionDecision::AllowOnce);
    ScriptedProvider provider(
        { ScriptedTurn::tools("", { command_call("t1", "echo hi"), command_call("t2", "echo hi") }),
            ScriptedTurn::text({ "ok" }) });
    run(conversation, provider).value();
    // The same command twice in one turn is asked twice, so a single approval does not even cover
    // the next call beside it.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(
        dump_json(asked[0]).find(R"("toolUseId":"t1","kind":"command","title":"Run a command","detail":"echo hi"})")
            != std::string::npos,
        true);
    // Index 3 is the tool row, after the system, user and assistant rows.
    auto tool_row = stored(conversation)[3];
    EXPECT_NE(results_of(tool_row).find("t1:"), std::string::npos);
    EXPECT_NE(results_of(tool_row).find("hi"), std::string::npos);
    EXPECT_EQ(rows("SELECT count(*) FROM permission_rules"), "0");
    EXPECT_EQ(rows("SELECT count(*) FROM audit_log WHERE action = 'agent.command' AND result = 'success'"), "2");
}

TEST_F(AgentLoop, AllowAlwaysSavesTheRuleForTheExactCommand)
{
    auto conversation = new_conversation(true);
    answer_with(PermissionDecision::AllowAlways);
    ScriptedProvider provider(
        { ScriptedTurn::tools(
              "", { command_call("t1", "echo hi"), command_call("t2", "echo hi"), command_call("t3", "echo  hi") }),
            ScriptedTurn::text({ "ok" }) });
    run(conversation, provider).value();
    ASSERT_EQ(asked.size(), 2u); // the identical command is not asked again; one more space is
    EXPECT_EQ(asked[1]["detail"], "echo  hi");
    // Sorting by pattern puts the double space first, as a space sorts before "h". The audit rows
    // below are sorted by id and keep the order of the answers.
    EXPECT_EQ(rows("SELECT tool || ':' || pattern FROM permission_rules ORDER BY pattern"),
        "command:echo  hi\ncommand:echo hi");
    EXPECT_EQ(rows("SELECT result FROM audit_log WHERE action = 'permission.allow' ORDER BY id"),
        "command: echo hi\ncommand: echo  hi");
}

TEST_F(AgentLoop, DenyStoresTheRefusalAndEndsAfterTheTurn)
{
    auto conversation = new_conversation(true);
    answer_with(PermissionDecision::Deny);
    ScriptedProvider provider(
        { ScriptedTurn::tools("", { command_call("t1", "echo hi"), read_call("t2", "notes.txt") }),
            ScriptedTurn::text({ "never" }) });
    auto row = run(conversation, provider).value();
    // The second scripted turn must stay unused: after a refusal the reply ends and leaves the
    // next step to the user.
    EXPECT_EQ(provider.request_count(), 1u);
    EXPECT_EQ(row.status, db::MessageStatus::Complete);
    EXPECT_EQ(row.error_message, std::nullopt);
    // Reading needs no permission, yet t2 is skipped too, because a refusal covers the rest of the
    // turn. Each call still gets a result, so the stored history stays paired.
    EXPECT_EQ(results_of(stored(conversation).back()),
        "t1!The user declined this action. Wait for their instructions.\n"
        "t2!Not run because the user declined an earlier action.\n");
    EXPECT_EQ(rows("SELECT count(*) FROM audit_log WHERE action LIKE 'agent.%'"), "0");
    EXPECT_EQ(channel->types().back(), "message");
}

// For edits, "always" is remembered in the shared state under the conversation's id, and it covers
// any later edit there whatever its content. A command approval differs: it is saved in the store
// for one exact text.
TEST_F(AgentLoop, EditApprovalHoldsForTheConversationOnly)
{
    auto conversation = new_conversation(true);
    answer_with(PermissionDecision::AllowAlways);
    auto edit = [](std::string id, std::string text) {
        return provider::ToolCall { std::move(id), "write_file",
            Json { { "path", "out.txt" }, { "content", std::move(text) } } };
    };
    ScriptedProvider provider({ ScriptedTurn::tools("", { edit("e1", "a\n"), edit("e2", "b\n") }),
        ScriptedTurn::text({ "ok" }), ScriptedTurn::tools("", { edit("e3", "c\n") }), ScriptedTurn::text({ "ok" }) });
    run(conversation, provider).value();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["kind"], "edit");
    EXPECT_EQ(asked[0]["title"], "Edit out.txt");
    // e2 ran without a question and wrote over what e1 had written.
    EXPECT_EQ(lv::testing::read_file(project_folder / "out.txt"), "b\n");
    run(conversation, provider).value(); // the next reply of the same conversation is not asked
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE((*state.edit_allow_keys.lock())->contains(conversation));
    // e1, e2 and e3 make three writes; the count is taken before the other conversation adds its
    // own.
    EXPECT_EQ(rows("SELECT count(*) FROM audit_log WHERE action = 'agent.file.write' AND result = 'success'"), "3");

    auto other = new_conversation(true);
    ScriptedProvider other_provider({ ScriptedTurn::tools("", { edit("e4", "d\n") }), ScriptedTurn::text({ "ok" }) });
    run(other, other_provider).value();
    // The approval did not carry over, so the second conversation had to ask for itself.
    EXPECT_EQ(asked.size(), 2u);
}

// A question that cannot be delivered can never be answered, so the run stops itself instead of
// waiting. The call being asked about and the calls after it get different texts.
TEST_F(AgentLoop, UndeliveredQuestionStopsTheReply)
{
    auto conversation = new_conversation(true);
    channel->refuse("permission");
    ScriptedProvider provider(
        { ScriptedTurn::tools("", { command_call("t1", "echo hi"), read_call("t2", "notes.txt") }) });
    auto row = run(conversation, provider).value();
    EXPECT_TRUE(stop.is_cancelled());
    EXPECT_EQ(results_of(stored(conversation).back()),
        "t1!Stopped by the user.\nt2!Not run because the user stopped the response.\n");
    // The assistant's turn was already complete when the stop came, so its status stays Complete
    // and the error message alone tells of the stop. A stop during streaming gives Cancelled
    // instead.
    EXPECT_EQ(row.status, db::MessageStatus::Complete);
    EXPECT_EQ(row.error_message, stopped);
    // The question must be withdrawn when the wait ends without an answer, or it would stay
    // pending after its reply is over.
    EXPECT_EQ((*state.pending_permissions->lock())->size(), 0u);
}

TEST_F(AgentLoop, StopWhileAskingGivesTheStoppedTexts)
{
    auto conversation = new_conversation(true);
    // The handler cancels and gives no answer, so the wait has to end through the stop flag.
    channel->on_permission([this](const RecordJson&) { stop.cancel(); });
    ScriptedProvider provider({ ScriptedTurn::tools("", { command_call("t1", "echo hi"), command_call("t2", "ls") }) });
    auto row = run(conversation, provider).value();
    EXPECT_EQ(results_of(stored(conversation).back()),
        "t1!Stopped by the user.\nt2!Not run because the user stopped the response.\n");
    EXPECT_EQ(row.error_message, stopped);
    EXPECT_EQ(provider.request_count(), 1u);
    EXPECT_EQ((*state.pending_permissions->lock())->size(), 0u);
}

TEST_F(AgentLoop, DeadlineDuringACommandKillsItWithTheTimeLimitTexts)
{
    auto conversation = new_conversation(true);
    answer_with(PermissionDecision::AllowOnce);
    ScriptedProvider provider(
        { ScriptedTurn::tools("", { command_call("t1", "sleep 30"), command_call("t2", "ls") }) });
    auto started = std::chrono::steady_clock::now();
    auto row = run(conversation, provider, "Hello", 1500ms).value();
    // The command sleeps for 30 seconds, so finishing in under 20 shows that it was killed, with
    // ample room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(results_of(stored(conversation).back()),
        "t1!Stopped because the prompt reached its time limit.\nt2!Not run because the prompt reached its time "
        "limit.\n");
    EXPECT_EQ(row.error_message, "Error: timed out after 30 minutes. Send a message to continue.");
    // A single "failed" row: the killed command is recorded, and the second one, which never
    // started, is not.
    EXPECT_EQ(rows("SELECT result FROM audit_log WHERE action = 'agent.command'"), "failed");
}

TEST_F(AgentLoop, WaitingForAnAnswerMovesTheDeadline)
{
    auto conversation = new_conversation(true);
    std::thread answerer; // joined before the fixture goes
    // The handler only starts a thread and returns, so the time passes in the run's own wait. The
    // thread takes a copy of the id, since it goes on after the handler and its request are done.
    channel->on_permission([this, &answerer](const RecordJson& request) {
        auto id = request["id"].get<std::string>();
        answerer = std::thread([this, id] {
            std::this_thread::sleep_for(1500ms);
            (void)answer_pending_permission(*state.pending_permissions, id, PermissionDecision::AllowOnce);
        });
    });
    ScriptedProvider provider(
        { ScriptedTurn::tools("", { command_call("t1", "echo hi") }), ScriptedTurn::text({ "ok" }) });
    // The answer takes longer than the whole limit, which the question does not use up.
    auto row = run(conversation, provider, "Hello", 1000ms).value();
    // If no question was asked, the thread never started, and joining it would throw; this ends
    // the test with a plain failure instead.
    ASSERT_TRUE(answerer.joinable());
    answerer.join();
    EXPECT_EQ(row.content, "ok");
    EXPECT_EQ(row.error_message, std::nullopt);
}

// A missing argument or an unknown tool name spoils only its own call. Unlike a refusal by the
// user, it does not skip the calls after it, and the model gets another turn to react.
TEST_F(AgentLoop, FailedPreparationIsAnErrorResultAndTheNextCallRuns)
{
    auto conversation = new_conversation(true);
    ScriptedProvider provider(
        { ScriptedTurn::tools("",
              { provider::ToolCall { "t1", "read_file", Json::object() },
                  provider::ToolCall { "t2", "no_such_tool", Json::object() }, read_call("t3", "notes.txt") }),
            ScriptedTurn::text({ "ok" }) });
    run(conversation, provider).value();
    auto text = results_of(stored(conversation)[3]);
    // The colon after t3 marks a success, so the read ran after two failures.
    EXPECT_EQ(text.rfind("t1!Missing the path string.\nt2!There is no tool named no_such_tool.\nt3:", 0), 0u);
}

TEST_F(AgentLoop, RefusedContinuationKeepsTheResultsAndShowsWhy)
{
    auto conversation = new_conversation(true);
    // A stored conversation close to the size limit: the tool row no longer fits.
    with_db([&](db::Connection& c) {
        auto statement = c.prepare("INSERT INTO messages(id, conversation_id, role, content) VALUES ('big', ?1, "
                                   "'assistant', ?2)")
                             .value();
        statement.bind_all(conversation, std::string(1048576 - 2000, 'x'));
        return statement.run().value();
    });
    // 100 lines of 41 bytes make 4,100 bytes, while the stored message leaves 2,000 at most below
    // 1,048,576.
    std::string lines;
    for (int i = 0; i < 100; ++i)
        lines += std::string(40, 'y') + "\n";
    project_folder.write("big.txt", lines);
    ScriptedProvider provider(
        { ScriptedTurn::tools("", { read_call("t1", "big.txt") }), ScriptedTurn::text({ "no" }) });
    auto row = run(conversation, provider).value();
    EXPECT_EQ(provider.request_count(), 1u);
    EXPECT_EQ(row.status, db::MessageStatus::Complete);
    EXPECT_EQ(row.error_message, "This conversation has reached its size limit. Start a new conversation.");
    // The tool row is stored even though it takes the conversation over the limit; what is refused
    // is the next request, and the reason goes on the assistant row that was already complete.
    EXPECT_EQ(rows("SELECT count(*) FROM messages WHERE role = 'tool'"), "1");
}

TEST_F(AgentLoop, UnstorableRowIsTakenOutOfStreaming)
{
    auto conversation = new_conversation(false);
    // Blocks that cannot be written as JSON text make finishing the row fail.
    ScriptedProvider provider(
        { ScriptedTurn::tools("", { provider::ToolCall { "t1", "read_file", Json { { "path", "\xff" } } } }) });
    auto result = run(conversation, provider);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "This response could not be saved.");
    // The row takes the same text that the caller gets as an error, and leaves the streaming
    // state.
    EXPECT_EQ(rows("SELECT status || '|' || error_message FROM messages WHERE role = 'assistant'"),
        "failed|This response could not be saved.");
    // A second run in the same conversation shows that the failed row does not block later
    // replies.
    ScriptedProvider next({ ScriptedTurn::text({ "again" }) });
    EXPECT_EQ(run(conversation, next).value().content, "again");
}

} // namespace
} // namespace lv::agent::testing
