// The command lines of lumavell-fake-gateway, against the real gateway client: what each command
// makes the fake answer, what it reports back, and the lines it refuses.
#include "fake_gateway/gateway_script.hpp"
#include "gateway_fixture.hpp"

#include <string>
#include <vector>

namespace lv::provider {
namespace {

using lv::testing::GatewayScript;

// Runs script commands against the fixture's fake gateway, then lets the real client make requests
// and checks what reaches it. Some commands set up answers, which must happen before the request
// that uses them; others wait for requests or report those that came. Queued replies are used up
// one per stream in their order, while a model list keeps answering. The script works on the base
// class's fake, which is constructed before it.
class GatewayScriptTest : public GatewayTest {
protected:
    RecordJson run(const Json& command) { return script.run(command.dump()); }

    void run_ok(const Json& command)
    {
        // An answer without "ok" counts as a failure. The assertion leaves only this helper, so
        // the test itself runs on after it.
        RecordJson answer = run(command);
        ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
    }

    std::vector<std::string> texts(const Streamed& streamed)
    {
        // The pieces are kept apart rather than joined, so a test also sees where the reply was
        // split. Other events are passed over.
        std::vector<std::string> out;
        for (const auto& event : streamed.events)
            if (const auto* delta = std::get_if<TextDelta>(&event)) out.push_back(delta->text);
        return out;
    }

    GatewayScript script { fake };
};

TEST_F(GatewayScriptTest, TextReplySendsOneDeltaPerPiece)
{
    // Both replies are queued before the first stream, which takes the first of them. That command
    // names no stop reason, so the reply ends with "end_turn".
    run_ok({ { "cmd", "text" }, { "pieces", { "Here is ", "```ts\nconst a = 1;\n", "```" } }, { "delay_ms", 5 } });
    run_ok({ { "cmd", "text" }, { "pieces", { "Cut short" } }, { "stop_reason", "max_tokens" } });

    auto first = stream();
    ASSERT_TRUE(first.result) << first.result.error().diagnostic();
    EXPECT_EQ(*first.result, "end_turn");
    EXPECT_EQ(texts(first), (std::vector<std::string> { "Here is ", "```ts\nconst a = 1;\n", "```" }));

    auto second = stream();
    ASSERT_TRUE(second.result) << second.result.error().diagnostic();
    EXPECT_EQ(*second.result, "max_tokens");
    EXPECT_EQ(texts(second), (std::vector<std::string> { "Cut short" }));
}

TEST_F(GatewayScriptTest, ToolReplyCarriesEachCallWithItsInput)
{
    // The letters outside ASCII must come back unchanged when the call's input is compared with
    // this object.
    const Json edit = { { "path", "notes/ä.txt" }, { "old_text", "ä" }, { "new_text", "ö" } };
    run_ok({ { "cmd", "tools" }, { "text", "Checking." },
        { "calls",
            { { { "name", "run_command" }, { "input", { { "command", "echo ok" } } } },
                { { "name", "edit_file" }, { "input", edit } },
                { { "name", "write_file" }, { "id", "toolu_mine" }, { "input", { { "path", "a" } } } } } } });

    auto streamed = stream();
    ASSERT_TRUE(streamed.result) << streamed.result.error().diagnostic();
    // The command gives no stop reason; a reply with tool calls ends with "tool_use".
    EXPECT_EQ(*streamed.result, "tool_use");
    EXPECT_EQ(texts(streamed), (std::vector<std::string> { "Checking." }));
    std::vector<ToolCall> calls;
    for (const auto& event : streamed.events)
        if (const auto* call = std::get_if<ToolCall>(&event)) calls.push_back(*call);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "run_command");
    EXPECT_EQ(calls[0].input, (Json { { "command", "echo ok" } }));
    EXPECT_EQ(calls[1].name, "edit_file");
    EXPECT_EQ(calls[1].input, edit);
    // Calls queued without an id get ids that differ, so their results can be told apart. An id
    // given in the command is kept.
    EXPECT_NE(calls[0].id, calls[1].id);
    EXPECT_EQ(calls[2].id, "toolu_mine");
}

TEST_F(GatewayScriptTest, StalledReplyWaitsUntilTheClientLeaves)
{
    // A stalled reply stays open after its last piece, so this stream ends only because the
    // callback cancels it on the first delta.
    run_ok({ { "cmd", "text" }, { "pieces", { "Working on it" } }, { "then", "stall" } });
    runtime::CancellationToken stop;
    std::vector<std::string> seen;
    auto result = client.stream_reply("token", hello_request(), stop, [&](StreamEvent event) -> AppResult<void> {
        if (const auto* delta = std::get_if<TextDelta>(&event)) {
            seen.push_back(delta->text);
            stop.cancel();
        }
        return {};
    });
    EXPECT_EQ(result.error(), AppError::cancelled());
    EXPECT_EQ(seen, (std::vector<std::string> { "Working on it" }));
    // The fake learns of the closed connection in its own time. Without this wait, the list could
    // still show the client as connected.
    run_ok({ { "cmd", "wait_gone" }, { "index", 0 } });
    RecordJson listed = run({ { "cmd", "requests" } });
    EXPECT_EQ(listed["requests"][0]["client_gone"], true);
}

TEST_F(GatewayScriptTest, StreamSendsCountDeltasTakingThePiecesInTurn)
{
    // Five deltas from two pieces start over at the first piece: a, b, a, b, a.
    run_ok({ { "cmd", "stream" }, { "count", 5 }, { "rate", 1000 }, { "pieces", { "a", "b" } } });
    run_ok({ { "cmd", "stream" }, { "count", 7 }, { "rate", 3000 }, { "pieces", { "x" } } });
    auto streamed = stream();
    ASSERT_TRUE(streamed.result) << streamed.result.error().diagnostic();
    EXPECT_EQ(texts(streamed), (std::vector<std::string> { "a", "b", "a", "b", "a" }));
    auto grouped = stream();
    ASSERT_TRUE(grouped.result) << grouped.result.error().diagnostic();
    // Even at the higher rate, seven deltas must arrive as seven events and not as fewer, longer
    // ones.
    EXPECT_EQ(texts(grouped), std::vector<std::string>(7, "x"));
}

TEST_F(GatewayScriptTest, ModelListAnswersEveryRequest)
{
    run_ok({ { "cmd", "models" },
        { "models", { { { "id", "fake-fast" }, { "name", "Fake Fast" } }, { { "id", "fake-plain" } } } } });
    // One command serves both rounds, unlike a queued reply, which is used once. The second model
    // has no name, so its id is shown in its place.
    for (int round = 0; round < 2; ++round) {
        auto models = client.fetch_models("token");
        ASSERT_TRUE(models) << models.error().diagnostic();
        ASSERT_EQ(models->size(), 2u);
        EXPECT_EQ((*models)[0].id, "fake-fast");
        EXPECT_EQ((*models)[0].display_name, "Fake Fast");
        EXPECT_EQ((*models)[1].display_name, "fake-plain");
    }
}

TEST_F(GatewayScriptTest, RequestsListsWhatCameWithParsedBodies)
{
    run_ok({ { "cmd", "text" }, { "pieces", { "one" } } });
    run_ok({ { "cmd", "text" }, { "pieces", { "two" } } });
    ReplyRequest request = hello_request("fake-fast");
    request.system = "Follow the skill.";
    ASSERT_TRUE(stream().result);
    ASSERT_TRUE(stream("token", {}, request).result);
    run_ok({ { "cmd", "wait" }, { "count", 2 }, { "timeout_ms", 1000 } });

    // Counting starts at 0, so "from" 1 skips the first request and leaves the one for
    // "fake-fast". The id 7 comes back in the answer, which lets a caller match the two.
    RecordJson listed = run({ { "id", 7 }, { "cmd", "requests" }, { "from", 1 } });
    EXPECT_EQ(listed["id"], 7);
    ASSERT_EQ(listed["requests"].size(), 1u);
    const auto& sent = listed["requests"][0];
    EXPECT_EQ(sent["method"], "POST");
    EXPECT_EQ(sent["path"], "/v1/messages");
    EXPECT_EQ(sent["body"]["model"], "fake-fast");
    // The system value is searched as dumped text, so the check holds whether it is a plain string
    // or a list of blocks.
    EXPECT_EQ(sent["body"]["system"].dump().find("Follow the skill.") != std::string::npos, true);

    // Two requests were made and no third is coming, so the wait runs out after 50 ms and its
    // error names the number that did come.
    RecordJson late = run({ { "cmd", "wait" }, { "count", 3 }, { "timeout_ms", 50 } });
    EXPECT_EQ(late["ok"], false);
    EXPECT_EQ(late["error"], "only 2 requests came");
}

TEST_F(GatewayScriptTest, RefusedLinesAreAnsweredWithTheirFault)
{
    struct Case {
        std::string line;
        std::string error;
    };
    // Each line has a fault at a different point: the JSON itself, the command name, a missing
    // field, a wrong type or a number out of range. A "delay_ms" of -1 lies just below its range
    // of 0 to 120000, and a "rate" of 0 just below 1 to 10000. The full error text is compared.
    const std::vector<Case> cases = {
        { "not json", "a command is one JSON object on one line" },
        { "[1]", "a command is one JSON object on one line" },
        { R"({"id":3})", "\"cmd\" is missing" },
        { R"({"cmd":"later"})", "unknown command \"later\"" },
        { R"({"cmd":"text"})", "\"pieces\" must be a list of strings" },
        { R"({"cmd":"text","pieces":["a",1]})", "\"pieces\" must be a list of strings" },
        { R"({"cmd":"text","pieces":[],"then":"close"})", "\"then\" must be \"finish\" or \"stall\"" },
        { R"({"cmd":"text","pieces":[],"delay_ms":-1})", "\"delay_ms\" must be a whole number from 0 to 120000" },
        { R"({"cmd":"tools","calls":[]})", "\"calls\" must be a list of tool calls" },
        { R"({"cmd":"tools","calls":[{"name":"run_command","input":"ls"}]})", "\"input\" must be an object" },
        { R"({"cmd":"stream","count":3,"rate":0,"pieces":["a"]})", "\"rate\" must be a whole number from 1 to 10000" },
        { R"({"cmd":"stream","count":3,"rate":5,"pieces":[]})", "\"pieces\" must hold at least one string" },
        { R"({"cmd":"models","models":[{"name":"No id"}]})", "\"id\" is missing" },
    };
    for (const auto& [line, error] : cases) {
        RecordJson answer = script.run(line);
        EXPECT_EQ(answer["ok"], false) << line;
        EXPECT_EQ(answer["error"], error) << line;
    }
    // The id is returned with a refusal too, and may be a string as well as a number.
    EXPECT_EQ(script.run(R"({"id":"a","cmd":"later"})")["id"], "a");
    EXPECT_EQ(fake.request_count(), 0u);
    // Nothing refused was queued: the next request finds no answer.
    EXPECT_FALSE(stream().result);
}

} // namespace
} // namespace lv::provider
