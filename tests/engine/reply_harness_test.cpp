// Replies through the real harness process and a fake gateway on loopback, on a temporary home.

#include "harness_session.hpp"

#include <fstream>
#include <iterator>
#include <thread>

namespace lv::agent::testing {
namespace {

// Drives the harness process end to end: a scripted gateway plays the model, and the tests compare
// the finished row, the channel messages, the database and the requests the gateway received. A
// typical test queues its gateway replies, sends a message, keeps the request id and channel it
// gets, waits on the channel for a state such as an open question, acts on it, and then waits for
// the answer. The model list has to be fetched before a send can succeed, and that fetch is the
// first request in the gateway's log.
const std::string stopped = "Response stopped. You can send a follow-up to continue.";

// Builds the tool input as JSON text, so quotes and backslashes in a command are escaped by
// dump_json and not by hand. The command echo hi becomes {"command":"echo hi"}.
std::string command_input(std::string_view command)
{
    return dump_json(Json { { "command", std::string(command) } });
}

// One model turn without text that asks for a single run_command call. The id comes back as
// toolUseId in the question and as tool_use_id in the result, which is how the tests tell one call
// from the next.
FakeResponse command_reply(std::string id, std::string command)
{
    return FakeResponse::sse(sse::tool_reply("", { { std::move(id), "run_command", { command_input(command) } } }));
}

FakeResponse text_reply(std::vector<std::string> pieces)
{
    return FakeResponse::sse(sse::text_reply(pieces));
}

// Owns what has to outlive a session. Each session is a local of its test, so it is gone before
// these members are destroyed, and a test can start a second session on the same home.
class ReplyThroughHarness : public ::testing::Test {
protected:
    // A project on a folder of its own, and a conversation in it.
    std::string project_conversation(HarnessSession& session)
    {
        // The call carries no path. The folder comes from the environment entry made by
        // pick_project, so the session must have been started with it.
        auto project = session.harness().call("add_project");
        EXPECT_EQ(project["ok"], true) << project.dump();
        return session.create_conversation(project["value"]["id"].get<std::string>());
    }

    std::map<std::string, std::string> pick_project() { return { { "LUMAVELL_TEST_PICK", project.path().string() } }; }

    lv::testing::TempFolder home;
    lv::testing::TempFolder project;
    FakeGateway gateway;
};

TEST_F(ReplyThroughHarness, TextReplyStreamsAndEndsAsOneCompleteRow)
{
    HarnessSession session(home, gateway);
    session.list_models(gateway);
    auto first = session.create_conversation();
    auto second = session.create_conversation();
    session.harness().take_events();

    // Cut every 40 bytes, the events arrive broken across writes and the harness has to join them
    // again. The empty piece is there to show that it still reaches the channel as a delta of its
    // own.
    gateway.queue_reply(text_reply({ "Hel", "lo", "", " there" }).split_every(40, 5ms));
    int channel = 0;
    int id = session.send(first, "Say hello", channel);
    auto answer = session.wait_answer(id);
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    auto& row = answer["value"];
    EXPECT_EQ(row["content"], "Hello there");
    EXPECT_EQ(row["status"], "complete");
    EXPECT_EQ(row["inputTokens"], 10);
    EXPECT_EQ(row["outputTokens"], 5);
    EXPECT_EQ(row["blocks"], nullptr);
    EXPECT_EQ(row["errorMessage"], nullptr);

    auto messages = session.channel_messages(channel);
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0]["type"], "started");
    EXPECT_EQ(messages[0]["userMessage"]["content"], "Say hello");
    EXPECT_EQ(messages[0]["assistantMessage"]["status"], "streaming");
    std::vector<std::string> deltas;
    // Index 0 is the started message, so the deltas begin at 1.
    for (std::size_t i = 1; i < messages.size(); ++i)
        deltas.push_back(messages[i]["text"].get<std::string>());
    EXPECT_EQ(deltas, (std::vector<std::string> { "Hel", "lo", "", " there" }));
    // The events of creating the two conversations were taken before the send, so the two counted
    // here come from the reply alone.
    EXPECT_EQ(session.workspace_events(), 2);

    auto snapshot = session.harness().call("workspace_snapshot");
    EXPECT_EQ(snapshot["value"]["conversations"][0]["id"], first);
    // No title was given at creation; the first message has become the title.
    EXPECT_EQ(snapshot["value"]["conversations"][0]["title"], "Say hello");
    EXPECT_EQ(snapshot["value"]["conversations"][1]["id"], second);
    // Rows come back joined by line breaks, so one comparison checks both the entries and their
    // order.
    EXPECT_EQ(session.query("SELECT actor || ' ' || action || ' ' || result FROM audit_log WHERE action LIKE "
                            "'provider.%' ORDER BY id"),
        "user provider.lumavell.request started\nprovider provider.lumavell.response complete");
    EXPECT_EQ(session.query("SELECT count(*) FROM messages WHERE role = 'assistant' AND status = 'complete'"), "1");
    auto request = gateway.requests().at(1); // after the model list
    EXPECT_EQ(request.header("authorization"), "Bearer test-token");
    EXPECT_NE(request.body.find(R"("model":"m-1")"), std::string::npos);
}

TEST_F(ReplyThroughHarness, RefusedSendsNameTheirReason)
{
    HarnessSession session(home, gateway);
    auto conversation = session.create_conversation();
    int channel = 0;
    // The model list has not been fetched in this session, so even the model that send uses by
    // default is refused.
    auto answer = session.wait_answer(session.send(conversation, "hi", channel));
    EXPECT_EQ(answer["error"], "Choose an available model. Refresh the models in Settings if needed.");
    session.list_models(gateway);
    // The gateway's model is m-1, as the request body in the first test shows. A different case is
    // a different model.
    answer = session.wait_answer(session.send(conversation, "hi", channel, "M-1"));
    EXPECT_EQ(answer["error"], "Choose an available model. Refresh the models in Settings if needed.");
    session.harness().take_events();
    // Three spaces are three bytes and would fit the stated range, so the refusal shows that blank
    // text does not count as a message.
    answer = session.wait_answer(session.send(conversation, "   ", channel));
    EXPECT_EQ(answer["error"], "Write a message between 1 and 65,536 bytes.");
    EXPECT_EQ(session.workspace_events(), 2); // a run that fails at once still brackets itself
    // An unknown conversation gets no message of its own; it surfaces as the general database
    // error.
    answer = session.wait_answer(session.send("no-such-conversation", "hi", channel));
    EXPECT_EQ(answer["error"], "The local database could not complete this operation. Please retry.");
}

TEST_F(ReplyThroughHarness, CommandIsAskedAndEachAnswerDoesItsPart)
{
    HarnessSession session(home, gateway, pick_project());
    session.list_models(gateway);
    auto conversation = project_conversation(session);

    // allowOnce: the command runs and the next turn sees its output.
    gateway.queue_reply(command_reply("toolu_1", "echo hi"));
    gateway.queue_reply(text_reply({ "It printed hi." }));
    int channel = 0;
    int id = session.send(conversation, "Run echo", channel);
    auto question = session.wait_event(channel, "permission");
    EXPECT_EQ(question["request"]["toolUseId"], "toolu_1");
    EXPECT_EQ(question["request"]["kind"], "command");
    EXPECT_EQ(question["request"]["title"], "Run a command");
    EXPECT_EQ(question["request"]["detail"], "echo hi");
    auto answered = session.harness().call(
        "answer_permission", Json { { "id", question["request"]["id"] }, { "decision", "allowOnce" } });
    EXPECT_EQ(answered["value"], nullptr);
    auto answer = session.wait_answer(id);
    EXPECT_EQ(answer["value"]["content"], "It printed hi.");
    // The last request is the second turn, and its last message carries the tool results under the
    // id of the call they answer. This checks what the model was told, not just what was stored.
    auto follow_up = parse_json(gateway.requests().back().body).value();
    auto& results = follow_up["messages"].back()["content"];
    EXPECT_EQ(results[0]["tool_use_id"], "toolu_1");
    EXPECT_NE(results[0]["content"].get<std::string>().find("hi"), std::string::npos);
    EXPECT_NE(follow_up["system"].dump().find("Platform: Linux"), std::string::npos);

    // deny: the refusal is the result and no further request is made.
    std::size_t before = gateway.request_count();
    // One reply is queued and the count may grow by one, for the turn that asked. A denied command
    // ends the reply without another turn.
    gateway.queue_reply(command_reply("toolu_2", "echo no"));
    id = session.send(conversation, "Run another", channel);
    question = session.wait_event(channel, "permission");
    // Here deny is an object holding null; the next test sends it as a plain string, which is
    // accepted as well.
    session.harness().call("answer_permission",
        Json { { "id", question["request"]["id"] }, { "decision", Json { { "deny", nullptr } } } });
    answer = session.wait_answer(id);
    EXPECT_EQ(answer["value"]["status"], "complete");
    EXPECT_EQ(gateway.request_count(), before + 1);
    // The newest tool row is the one wanted, since toolu_1 has left a row in this conversation
    // too.
    EXPECT_EQ(session.query("SELECT blocks FROM messages WHERE role = 'tool' ORDER BY rowid DESC LIMIT 1"),
        R"([{"type":"tool_result","tool_use_id":"toolu_2","content":"The user declined this action. Wait for their instructions.","is_error":true}])");

    // allowAlways: the rule is saved and the same command is not asked again in this project.
    gateway.queue_reply(command_reply("toolu_3", "echo always"));
    gateway.queue_reply(text_reply({ "ok" }));
    id = session.send(conversation, "Always", channel);
    question = session.wait_event(channel, "permission");
    session.harness().call(
        "answer_permission", Json { { "id", question["request"]["id"] }, { "decision", "allowAlways" } });
    EXPECT_EQ(session.wait_answer(id)["value"]["content"], "ok");

    gateway.queue_reply(command_reply("toolu_4", "echo always"));
    gateway.queue_reply(text_reply({ "again" }));
    // A new conversation in the same project, found through the first one, shows that the rule
    // belongs to the project and not to the conversation in which it was given.
    id = session.send(session.create_conversation(
                          session.query("SELECT project_id FROM conversations WHERE id = '" + conversation + "'")),
        "Again", channel);
    answer = session.wait_answer(id);
    EXPECT_EQ(answer["value"]["content"], "again");
    for (auto& message : session.channel_messages(channel))
        EXPECT_NE(message["type"], "permission");
    // Calls 1, 3 and 4 ran, whether allowed by an answer or by the saved rule. The denied call 2
    // adds no entry.
    EXPECT_EQ(session.query("SELECT count(*) FROM audit_log WHERE action = 'agent.command'"), "3");

    auto rules = session.harness().call("list_permission_rules");
    ASSERT_EQ(rules["value"].size(), 1u) << rules.dump();
    EXPECT_EQ(rules["value"][0]["tool"], "command");
    EXPECT_EQ(rules["value"][0]["pattern"], "echo always");
    EXPECT_EQ(rules["value"][0]["projectName"], project.path().filename().string());
    // The rule to delete is named by sending back the whole object as it was listed.
    auto deleted = session.harness().call("delete_permission_rule", Json { { "rule", rules["value"][0] } });
    EXPECT_EQ(deleted["ok"], true) << deleted.dump();
    EXPECT_EQ(session.harness().call("list_permission_rules")["value"], Json::array());
}

TEST_F(ReplyThroughHarness, AnswerOfAnUnknownQuestionIsHarmlessAndABadDecisionIsRefused)
{
    HarnessSession session(home, gateway);
    // Nothing waits under this id, yet the call succeeds. An answer can arrive after its question
    // is gone, for instance when the reply was stopped in between.
    auto answer = session.harness().call("answer_permission", Json { { "id", "nobody" }, { "decision", "deny" } });
    EXPECT_EQ(answer["ok"], true);
    // The decision is checked even when the id is unknown, so a misspelled word is reported and
    // not passed over.
    answer = session.harness().call("answer_permission", Json { { "id", "nobody" }, { "decision", "maybe" } });
    EXPECT_EQ(answer["error"],
        "invalid args `decision` for command `answer_permission`: unknown variant `maybe`, "
        "expected one of `allowOnce`, `allowAlways`, `deny`");
    // A deny object may hold null, as in the command test, but not a number.
    answer
        = session.harness().call("answer_permission", Json { { "id", "x" }, { "decision", Json { { "deny", 1 } } } });
    EXPECT_EQ(answer["ok"], false);
    // Cancelling where nothing runs is no error: both calls return null, with an unknown
    // conversation or with no replies at all.
    EXPECT_EQ(session.harness().call("cancel_response", Json { { "conversationId", "none" } })["value"], nullptr);
    EXPECT_EQ(session.harness().call("cancel_all_responses")["value"], nullptr);
}

TEST_F(ReplyThroughHarness, StopDuringStreamingEndsTheReplyPromptly)
{
    HarnessSession session(home, gateway);
    session.list_models(gateway);
    auto conversation = session.create_conversation();
    // The stream sends one piece and then stays open without an ending, so the reply can finish
    // promptly only through the stop.
    gateway.queue_reply(
        FakeResponse::sse(sse::message_start() + sse::text_start(0) + sse::text_delta(0, "Part")).then_stall());
    int channel = 0;
    int id = session.send(conversation, "Go", channel);
    // Waiting for the delta makes sure the text has arrived before the stop; otherwise the content
    // checked below could be empty.
    session.wait_event(channel, "delta");
    auto asked = std::chrono::steady_clock::now();
    session.harness().call("cancel_response", Json { { "conversationId", conversation } });
    auto answer = session.wait_answer(id);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    EXPECT_EQ(answer["value"]["status"], "cancelled");
    EXPECT_EQ(answer["value"]["errorMessage"], stopped);
    EXPECT_EQ(answer["value"]["content"], "Part");
    // A finished row does not prove that the connection was dropped, so the gateway must see its
    // client leave as well.
    EXPECT_TRUE(gateway.wait_client_gone(1, 5s));
}

TEST_F(ReplyThroughHarness, ClosedChannelStopsTheReplyAtTheNextPiece)
{
    HarnessSession session(home, gateway);
    session.list_models(gateway);
    auto conversation = session.create_conversation();
    auto response = FakeResponse::sse(sse::message_start() + sse::text_start(0) + sse::text_delta(0, "One"));
    // The second piece comes 1.5 s after the first. That pause gives the close_channel line below,
    // which has no answer to wait for, time to take effect. If Two came sooner it could still be
    // delivered, and the reply could run on to its normal end.
    response.then(sse::text_delta(0, "Two"), 1500ms)
        .then(sse::block_stop(0) + sse::message_delta("end_turn") + sse::message_stop());
    gateway.queue_reply(response);
    int channel = 0;
    int id = session.send(conversation, "Go", channel);
    session.wait_event(channel, "delta");
    session.harness().send_line(Json { { "close_channel", channel } });
    auto answer = session.wait_answer(id);
    EXPECT_EQ(answer["value"]["status"], "cancelled");
    EXPECT_EQ(answer["value"]["errorMessage"], stopped);
    // The piece that found the channel closed is kept: Two is in the row although nobody could
    // receive it.
    EXPECT_EQ(answer["value"]["content"], "OneTwo");
}

TEST_F(ReplyThroughHarness, StopDuringAQuestionAndDuringACommand)
{
    HarnessSession session(home, gateway, pick_project());
    session.list_models(gateway);
    auto conversation = project_conversation(session);

    gateway.queue_reply(command_reply("toolu_1", "echo never"));
    int channel = 0;
    int id = session.send(conversation, "Ask", channel);
    session.wait_event(channel, "permission");
    auto asked = std::chrono::steady_clock::now();
    session.harness().call("cancel_response", Json { { "conversationId", conversation } });
    auto answer = session.wait_answer(id);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
    // The turn itself finished; the stop is what the row says after its tool calls.
    EXPECT_EQ(answer["value"]["status"], "complete");
    EXPECT_EQ(answer["value"]["errorMessage"], stopped);
    // The call that was never answered still gets a result, so its tool_use is not left without
    // one in the stored conversation.
    EXPECT_NE(session.query("SELECT blocks FROM messages WHERE role = 'tool'").find("Stopped by the user."),
        std::string::npos);

    // The command would outlast the 10 s bound below six times over, so the test passes only if
    // the stop ends it and does not wait for it.
    gateway.queue_reply(command_reply("toolu_2", "sleep 60"));
    id = session.send(conversation, "Sleep", channel);
    auto question = session.wait_event(channel, "permission");
    session.harness().call(
        "answer_permission", Json { { "id", question["request"]["id"] }, { "decision", "allowOnce" } });
    std::this_thread::sleep_for(500ms); // the command is running
    asked = std::chrono::steady_clock::now();
    session.harness().call("cancel_response", Json { { "conversationId", conversation } });
    answer = session.wait_answer(id);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    EXPECT_EQ(answer["value"]["errorMessage"], stopped);
    // One row is expected: the first command was stopped at its question and left no entry, while
    // the interrupted sleep is recorded as failed.
    EXPECT_EQ(session.query("SELECT result FROM audit_log WHERE action = 'agent.command'"), "failed");
}

TEST_F(ReplyThroughHarness, DeleteAndMoveAreRefusedWhileTheReplyAsksAQuestion)
{
    HarnessSession session(home, gateway, pick_project());
    session.list_models(gateway);
    auto conversation = project_conversation(session);
    // A conversation without a project has NULL here, which ifnull turns into the word none. The
    // same query can then be compared before the refusals, after them, and after the move.
    std::string project_of = "SELECT ifnull(project_id, 'none') FROM conversations WHERE id = '" + conversation + "'";
    auto project_id = session.query(project_of);
    ASSERT_NE(project_id, "none");

    gateway.queue_reply(command_reply("toolu_1", "echo never"));
    int channel = 0;
    int id = session.send(conversation, "Ask", channel);
    session.wait_event(channel, "permission");

    struct Case {
        std::string command;
        Json args;
        std::string error;
    };
    // A null projectId asks for a move out of the project. The same move is repeated after the
    // stop and must then succeed, so the refusal is due to the active reply and not to the
    // arguments.
    const Case cases[] = {
        { "delete_conversation", Json { { "id", conversation } },
            "Stop this conversation's response before deleting it." },
        { "move_conversation", Json { { "id", conversation }, { "projectId", nullptr } },
            "Stop this conversation's response before moving it." },
    };
    // The send has its own events, so the count before the refused calls is the baseline; an equal
    // count afterwards means that neither call announced a change.
    int events = session.workspace_events();
    for (const auto& c : cases) {
        auto answer = session.harness().call(c.command, c.args);
        EXPECT_EQ(answer["error"], c.error) << c.command;
    }
    EXPECT_EQ(session.workspace_events(), events);
    EXPECT_EQ(session.query(project_of), project_id);
    // Creating the conversation wrote an entry of its own, which is left out. A refused delete or
    // move must add none.
    EXPECT_EQ(session.query("SELECT count(*) FROM audit_log WHERE action LIKE 'conversation.%' AND action <> "
                            "'conversation.create'"),
        "0");

    session.harness().call("cancel_response", Json { { "conversationId", conversation } });
    // Waiting for the answer, and not just for the cancel call, makes sure the reply is over
    // before the move is tried again.
    EXPECT_EQ(session.wait_answer(id)["value"]["errorMessage"], stopped);
    auto moved = session.harness().call("move_conversation", Json { { "id", conversation }, { "projectId", nullptr } });
    EXPECT_EQ(moved["ok"], true) << moved.dump();
    EXPECT_EQ(session.query(project_of), "none");
    EXPECT_EQ(session.query("SELECT result FROM audit_log WHERE action = 'conversation.move'"), "success");
}

TEST_F(ReplyThroughHarness, FifthReplyAndSecondReplyInAConversationAreRefused)
{
    HarnessSession session(home, gateway);
    session.list_models(gateway);
    std::vector<std::string> conversations;
    std::vector<int> ids;
    for (int i = 0; i < 5; ++i)
        conversations.push_back(session.create_conversation());
    for (int i = 0; i < 4; ++i) {
        // No headers are sent while the client stays, so these replies remain active until
        // cancelled. It also means that the cancel has to work before a response has begun.
        gateway.queue_reply(FakeResponse::sse("").hold_headers_until_gone());
        int channel = 0;
        ids.push_back(session.send(conversations[i], "Wait", channel));
    }
    // All four replies must be under way before the limit is tried, or the next sends would not
    // meet a full house.
    ASSERT_TRUE(gateway.wait_for_requests(5)); // the model list and the four replies
    int channel = 0;
    auto fifth = session.wait_answer(session.send(conversations[4], "Fifth", channel));
    EXPECT_EQ(fifth["error"], "Wait for one of your active responses to finish.");
    // Both limits apply to this send, as four replies are active and one of them is in this
    // conversation. The message about the conversation takes precedence.
    auto again = session.wait_answer(session.send(conversations[1], "Again", channel));
    EXPECT_EQ(again["error"], "This conversation already has a response in progress.");

    session.harness().call("cancel_all_responses");
    for (int id : ids) {
        auto answer = session.wait_answer(id);
        EXPECT_EQ(answer["value"]["status"], "cancelled");
        EXPECT_EQ(answer["value"]["errorMessage"], stopped);
    }
    // Queued only now, since the two refused sends take no reply from the gateway. For this send
    // to start, the cancelled replies must have given up their places.
    gateway.queue_reply(text_reply({ "free" }));
    EXPECT_EQ(session.wait_answer(session.send(conversations[4], "Now", channel))["value"]["content"], "free");
}

TEST_F(ReplyThroughHarness, FiftiethTurnPauses)
{
    HarnessSession session(home, gateway, pick_project());
    session.list_models(gateway);
    auto conversation = project_conversation(session);
    project.write("a.txt", "text\n");
    // Every turn gets the same tool call, so the model never ends the loop and only the step limit
    // can. The test answers no question, so read_file has to run without one.
    gateway.set_fallback("POST", "/v1/messages",
        FakeResponse::sse(sse::tool_reply("", { { "toolu_r", "read_file", { R"({"path":"a.txt"})" } } })));
    int channel = 0;
    auto answer = session.wait_answer(session.send(conversation, "Loop", channel), 120s);
    // A pause counts as a normal ending: the row is complete, and the note about the limit goes in
    // errorMessage.
    EXPECT_EQ(answer["value"]["status"], "complete");
    EXPECT_EQ(answer["value"]["errorMessage"], "Paused after 50 steps. Send a message to let it continue.");
    EXPECT_EQ(gateway.request_count(), 51u); // the model list and fifty turns
}

TEST_F(ReplyThroughHarness, TimeLimitEndsAStreamingReply)
{
    // Scaled, the 30-minute limit is 7.2 s; pings keep the stream inside the gateway's piece limit.
    HarnessSession session(home, gateway, { { "LUMAVELL_TEST_TIME_SCALE", "0.004" } });
    session.list_models(gateway);
    auto conversation = session.create_conversation();
    auto response = FakeResponse::sse(sse::message_start() + sse::text_start(0) + sse::text_delta(0, "Slow"));
    // 200 pings at 100 ms make 20 s of stream, well past the scaled limit of 7.2 s, and no ending
    // follows them. Pings carry no text, so the content stays at Slow.
    for (int i = 0; i < 200; ++i)
        response.then(sse::ping(), 100ms);
    gateway.queue_reply(response);
    int channel = 0;
    auto answer = session.wait_answer(session.send(conversation, "Take long", channel), 60s);
    EXPECT_EQ(answer["value"]["status"], "cancelled");
    // The message names the unscaled limit, and running out of time is stored as cancelled, not as
    // failed.
    EXPECT_EQ(answer["value"]["errorMessage"], "Error: timed out after 30 minutes. Send a message to continue.");
    EXPECT_EQ(answer["value"]["content"], "Slow");
}

TEST_F(ReplyThroughHarness, RepliesNestedBeyondTheBoundFailAsInvalidAndTheProgramLivesOn)
{
    // A depth of 2 gives [[]]. The brackets always balance, so the text is well formed and its
    // depth is the only thing wrong with it.
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // This event is written out by hand because the nesting belongs in the event's own JSON, where
    // parsing meets it before any tool input is looked at.
    auto deep_usage = sse::message_start() + "event: message_delta\ndata: {\"type\":\"message_delta\",\"usage\":"
        + nested(100000) + "}\n\n" + sse::message_stop();
    const std::pair<std::string, std::string> cases[] = {
        { "tool input 100,000 deep", sse::tool_reply("", { { "toolu_1", "read_file", { nested(100000) } } }) },
        { "tool input past the store's check", sse::tool_reply("", { { "toolu_1", "read_file", { nested(3000) } } }) },
        { "event 100,000 deep", deep_usage },
    };
    HarnessSession session(home, gateway);
    session.list_models(gateway);
    // One session serves all the cases, so a crash in one would break those after it. Each case
    // has its own conversation, which keeps an earlier failure out of its history.
    for (const auto& [name, body] : cases) {
        auto conversation = session.create_conversation();
        gateway.queue_reply(FakeResponse::sse(body));
        int channel = 0;
        auto answer = session.wait_answer(session.send(conversation, "Nest", channel), 60s);
        EXPECT_EQ(answer["value"]["status"], "failed") << name << ": " << answer.dump().substr(0, 300);
        EXPECT_EQ(answer["value"]["errorMessage"], "Lumavell sent an invalid or incomplete response.") << name;
        // The failure has to be written to the row as well, or the reply would go on looking
        // active in the database.
        EXPECT_EQ(session.query("SELECT count(*) FROM messages WHERE status = 'streaming'"), "0") << name;
    }
    EXPECT_EQ(session.harness().call("workspace_snapshot")["ok"], true);
    EXPECT_EQ(session.harness().finish(), 0);
}

TEST_F(ReplyThroughHarness, AnAllowedCommandFindsTheCredentialNowhereTheProgramExposes)
{
    const std::string secret = "lv-credential-5e1f0a";
    auto env = pick_project();
    // This takes the place of the test-token seen in the first test, giving a value that can be
    // searched for without chance matches.
    env["LUMAVELL_GATEWAY_TOKEN"] = secret;
    HarnessSession session(home, gateway, env);
    session.list_models(gateway);
    auto conversation = project_conversation(session);
    // Its own environment, and the environment and command line of its supervisor and of the
    // program as the system shows them.
    gateway.queue_reply(command_reply("toolu_1",
        "program=$(awk '{print $4}' /proc/$PPID/stat); echo program=$program; env; "
        "for pid in $PPID $program; do echo '#environ'; tr '\\0' '\\n' < /proc/$pid/environ; echo '#cmdline'; "
        "tr '\\0' ' ' < /proc/$pid/cmdline; done; echo '#end'"));
    gateway.queue_reply(text_reply({ "Looked." }));
    int channel = 0;
    int id = session.send(conversation, "Look around", channel);
    auto question = session.wait_event(channel, "permission");
    session.harness().call(
        "answer_permission", Json { { "id", question["request"]["id"] }, { "decision", "allowOnce" } });
    EXPECT_EQ(session.wait_answer(id)["value"]["content"], "Looked.");

    auto follow_up = parse_json(gateway.requests().back().body).value();
    std::string output = follow_up["messages"].back()["content"][0]["content"].get<std::string>();
    // The shell's parent is the supervisor, and field 4 of that process's stat file is the
    // supervisor's own parent. It must be the harness, which proves that the command looked at the
    // right process.
    EXPECT_NE(output.find("program=" + std::to_string(session.harness().pid()) + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("HOME="), std::string::npos) << output;
    // The end mark is printed last. Without it and the two checks before it, an empty or cut-off
    // output would pass the search for the credential without showing anything.
    EXPECT_NE(output.find("#end"), std::string::npos) << output;
    EXPECT_EQ(output.find(secret), std::string::npos) << output;
    // Nor does any other process of the user, this one included.
    for (auto name : { "environ", "cmdline" }) {
        std::ifstream in("/proc/" + std::to_string(session.harness().pid()) + "/" + name, std::ios::binary);
        std::string shown(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(shown.find(secret), std::string::npos) << name;
    }
    // The program itself still holds it.
    for (const auto& request : gateway.requests())
        EXPECT_EQ(request.header("authorization"), "Bearer " + secret);
}

TEST_F(ReplyThroughHarness, KilledMidReplyIsRecoveredAtTheNextStart)
{
    std::string conversation;
    {
        // The inner scope closes this session before the next one opens the same home.
        HarnessSession session(home, gateway);
        session.list_models(gateway);
        conversation = session.create_conversation();
        gateway.queue_reply(
            FakeResponse::sse(sse::message_start() + sse::text_start(0) + sse::text_delta(0, "Half")).then_stall());
        int channel = 0;
        session.send(conversation, "Start", channel);
        session.wait_event(channel, "delta");
        // The reply has streamed a piece and is stalled, so the kill leaves its row unfinished and
        // the harness has no chance to close it.
        session.harness().kill();
    }
    HarnessSession session(home, gateway);
    auto messages = session.harness().call("list_messages", Json { { "conversationId", conversation } });
    auto& rows = messages["value"];
    // The user's message and the assistant row both survived. This is the new session's first
    // call, so the repair was made at the start and not by a later send.
    ASSERT_EQ(rows.size(), 2u) << messages.dump();
    EXPECT_EQ(rows[1]["status"], "failed");
    EXPECT_EQ(
        rows[1]["errorMessage"], "The app closed before this response finished. You can send a follow-up to continue.");
    EXPECT_EQ(session.query("SELECT count(*) FROM audit_log WHERE action = 'chat.recover'"), "1");

    // The model list is fetched again because a new process does not accept a model before that.
    session.list_models(gateway);
    gateway.queue_reply(text_reply({ "Back" }));
    int channel = 0;
    auto answer = session.wait_answer(session.send(conversation, "Continue", channel));
    EXPECT_EQ(answer["value"]["content"], "Back");
    // The failed row is left out of what the model is sent.
    auto body = parse_json(gateway.requests().back().body).value();
    // With the failed row gone, Start and Continue stand side by side as user messages and are
    // sent as one message with two content parts.
    EXPECT_EQ(body["messages"].size(), 1u);
    EXPECT_EQ(body["messages"][0]["content"].size(), 2u);
}

} // namespace
} // namespace lv::agent::testing
