/*
 * Plays canned event-stream and error responses to the gateway client through the fixture's fake
 * and checks how each reply ends. A test queues its response first, then starts a reply, and
 * compares the final result, the events handed to the callback and, where it matters, when the
 * connection closed. Tests that stop a reply from outside run it on a second thread and wait for a
 * signal before cancelling, so that the stop lands in the intended phase. Several tests measure
 * real time against one shared, scaled piece limit, and so take at least that long.
 */
#include "gateway_fixture.hpp"
#include "runtime/time_limits.hpp"

#include <atomic>
#include <future>
#include <set>
#include <thread>

namespace lv::provider {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Stall tests compare elapsed time with this value, so it has to be the limit the client really
// applies, scaled alike. The bound below is a third of it, capped: a limit of 3s gives 1s, and
// from 4.5s upwards it stays at 1500ms.
const auto piece_limit = runtime::scaled(90s);
// A stop must close the connection well before a piece limit could have ended the reply.
const auto closes_within = std::min<std::chrono::milliseconds>(piece_limit / 3, 1500ms);

TEST_F(GatewayTest, SendsTheBodyAsJsonWithoutHeadersOfItsOwn)
{
    ReplyRequest request = hello_request("claude-x");
    request.system = "System prompt";
    // Over 1 MiB, where libcurl would otherwise wait for a "100 Continue".
    request.messages.push_back(Json { { "role", "assistant" }, { "content", std::string(2 * 1'048'576, 'a') } });
    fake.queue_reply(FakeResponse::sse(sse::text_reply({ "ok" })));
    auto streamed = stream("token", {}, request);
    ASSERT_TRUE(streamed.result) << streamed.result.error().diagnostic();
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& sent = requests[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/v1/messages");
    // The expected bytes come from build_reply_body, so this shows that the body arrives
    // unchanged, large message included, not that its JSON is right.
    EXPECT_EQ(sent.body, build_reply_body(request));
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("authorization"), "Bearer token");
    EXPECT_FALSE(sent.header("user-agent"));
    EXPECT_FALSE(sent.header("expect"));
}

TEST_F(GatewayTest, TextReplyInSmallPieces)
{
    std::string body = sse::message_start(12, 1) + sse::text_start(0) + sse::text_delta(0, "Hello")
        + sse::text_delta(0, ", world") + sse::block_stop(0) + sse::message_delta("end_turn", 5) + sse::message_stop();
    // Pieces of 7 bytes cut through field names, JSON and line ends, so no event arrives whole in
    // one piece.
    auto streamed = stream_answer(FakeResponse::sse(body).split_every(7, 1ms));
    ASSERT_TRUE(streamed.result) << streamed.result.error().diagnostic();
    EXPECT_EQ(*streamed.result, "end_turn");
    // The two deltas stay separate events although they belong to one block. The closing usage has
    // no input count, which must come through as nullopt and not as 0.
    EXPECT_EQ(streamed.events,
        (std::vector<StreamEvent> {
            Usage { 12, 1 }, TextDelta { "Hello" }, TextDelta { ", world" }, Usage { std::nullopt, 5 } }));
}

TEST_F(GatewayTest, ToolReplyInChunkedFraming)
{
    // The tool input is cut inside a JSON string: neither fragment parses alone, and joined they
    // give the path "src/main.cpp".
    std::string body
        = sse::tool_reply("Reading it.", { { "toolu_01", "read_file", { "{\"path\": \"src/", "main.cpp\"}" } } });
    auto streamed
        = stream_answer(FakeResponse::sse(body).with_framing(FakeResponse::Framing::Chunked).split_every(50, 1ms));
    ASSERT_TRUE(streamed.result) << streamed.result.error().diagnostic();
    EXPECT_EQ(*streamed.result, "tool_use");
    // The first and last events are merely counted here; the two between them are compared in
    // full.
    ASSERT_EQ(streamed.events.size(), 4u);
    EXPECT_EQ(streamed.events[1], StreamEvent(TextDelta { "Reading it." }));
    EXPECT_EQ(
        streamed.events[2], StreamEvent(ToolCall { "toolu_01", "read_file", Json { { "path", "src/main.cpp" } } }));
}

// The input JSON is still open when its block stops. With "max_tokens" as the stop reason this
// must give the length limit error, with no ToolCall for the half-written input, while both usage
// events are still delivered.
TEST_F(GatewayTest, CutOffToolInputAtTheLengthLimit)
{
    std::string body = sse::message_start(10, std::nullopt) + sse::tool_use_start(0, "toolu_02", "write_file")
        + sse::input_json_delta(0, "{\"path\":\"a.txt\",\"content\":\"abc") + sse::block_stop(0)
        + sse::message_delta("max_tokens", 16384) + sse::message_stop();
    auto streamed = stream_answer(FakeResponse::sse(body));
    EXPECT_EQ(streamed.result.error(), provider_error(length_limit_text));
    EXPECT_EQ(
        streamed.events, (std::vector<StreamEvent> { Usage { 10, std::nullopt }, Usage { std::nullopt, 16384 } }));
}

TEST_F(GatewayTest, ErrorEventAfterCrlfPiecesCutMidLine)
{
    std::string body
        = ": keep-alive\r\n"
          "data: {\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":5,\"output_tokens\":1}}}\r\n\r\n"
          "data:{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Par\"}}"
          "\r\n\r\n"
          "event: error\r\n"
          "data: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\r\n\r\n";
    // The searched text is 7 bytes long and ends in CR, so the first cut falls between a CR and
    // its LF. The second falls after "event: er", inside the event name.
    std::size_t first = body.find("Par\"}}\r") + 7;
    std::size_t second = body.find("event: er") + 9;
    auto streamed = stream_answer(FakeResponse::sse(body).split_at({ first, second }, 30ms));
    // The error event's own type and message do not show up in the result, and the text delivered
    // before it is kept.
    EXPECT_EQ(streamed.result.error(), provider_error(interrupted_text));
    EXPECT_EQ(streamed.events, (std::vector<StreamEvent> { Usage { 5, 1 }, TextDelta { "Par" } }));
}

TEST_F(GatewayTest, BodyEndingBeforeMessageStopIsInvalid)
{
    EXPECT_EQ(stream_answer(FakeResponse::sse(sse::message_start() + sse::text_delta(0, "a"))).result.error(),
        invalid_response_error());
    // "message_stop" before "message_start" is ignored, so this body too ends early.
    EXPECT_EQ(stream_answer(FakeResponse::sse(sse::message_stop())).result.error(), invalid_response_error());
    // An empty body gets no special treatment: without "message_stop" there is no complete reply.
    EXPECT_EQ(stream_answer(FakeResponse::sse("")).result.error(), invalid_response_error());
}

struct ContentTypeCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // nullopt stands for a response without the header.
    std::optional<std::string> value;
    bool accepted;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ContentTypeCase; otherwise a failure would print the raw bytes of the struct.
void PrintTo(const ContentTypeCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture is already a GoogleTest test class, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ContentType : public GatewayTest, public ::testing::WithParamInterface<ContentTypeCase> { };

TEST_P(ContentType, MustBeAnEventStream)
{
    // The body is a complete reply in each case, so the header alone decides the outcome.
    auto streamed = stream_answer(FakeResponse::sse(sse::text_reply({ "x" })).with_content_type(GetParam().value));
    if (GetParam().accepted) {
        EXPECT_TRUE(streamed.result) << streamed.result.error().diagnostic();
    } else {
        EXPECT_EQ(streamed.result.error(), invalid_response_error());
        EXPECT_TRUE(streamed.events.empty());
    }
}

// The accepted cases show that parameters may follow a semicolon and that a tab is allowed there.
// The match is case-sensitive, and a control byte or a byte above ASCII spoils the value even
// after a correct media type.
INSTANTIATE_TEST_SUITE_P(Gateway, ContentType,
    ::testing::Values(ContentTypeCase { "exact", "text/event-stream", true },
        ContentTypeCase { "with_parameters", "text/event-stream; charset=utf-8", true },
        ContentTypeCase { "with_tab", "text/event-stream;\tcharset=utf-8", true },
        ContentTypeCase { "missing", std::nullopt, false }, ContentTypeCase { "json", "application/json", false },
        ContentTypeCase { "upper_case", "Text/Event-Stream", false },
        ContentTypeCase { "too_short", "text/event-strea", false },
        ContentTypeCase { "byte_above_ascii", "text/event-stream; x=\xc3\xa9", false },
        ContentTypeCase { "control_byte", "text/event-stream;\x01", false }),
    [](const auto& info) { return std::string(info.param.name); });

// Runs a reply on its own thread, so that the test can stop it while it waits.
struct Running {
    runtime::CancellationToken stop;
    // May be fulfilled once; a second set_value would throw, which first_seen prevents.
    std::promise<void> first_event;
    std::atomic<bool> first_seen { false };
    // Must stay the last member. Members are destroyed in reverse order, and the destructor of a
    // future from std::async waits for its task, so the thread ends before the token and promise
    // it uses are gone, even when an ASSERT leaves the test early.
    std::future<Streamed> done;
};

// The client is captured by reference and must outlive the returned object.
std::unique_ptr<Running> start_reply(const GatewayClient& client)
{
    // Allocated on the heap so that the address held by the thread stays the same when the pointer
    // is returned.
    auto running = std::make_unique<Running>();
    Running* raw = running.get();
    // Without std::launch::async the task could be deferred until get(), and waiting for its
    // request or first event would then time out.
    running->done = std::async(std::launch::async, [&client, raw] {
        Streamed out { StopReason {}, {} };
        out.result
            = client.stream_reply("token", hello_request(), raw->stop, [&](StreamEvent event) -> AppResult<void> {
                  out.events.push_back(std::move(event));
                  // exchange returns the old value, so just the first event sees false and fulfils
                  // the promise. The event is stored before the signal.
                  if (!raw->first_seen.exchange(true)) raw->first_event.set_value();
                  return {};
              });
        return out;
    });
    return running;
}

TEST_F(GatewayTest, StopWhileTheHeadersAreHeldClosesTheConnection)
{
    fake.queue_reply(FakeResponse::sse(sse::text_reply({ "late" })).hold_headers_until_gone());
    auto running = start_reply(client);
    // Cancelling before the request has arrived would test a reply that had not yet been sent.
    ASSERT_TRUE(fake.wait_for_requests(1));
    auto stopped_at = Clock::now();
    running->stop.cancel();
    auto streamed = running->done.get();
    EXPECT_EQ(streamed.result.error(), AppError::cancelled());
    EXPECT_TRUE(streamed.events.empty());
    // The 10s merely keeps a failing test from hanging; the real bound is the check on the
    // returned time below.
    auto gone = fake.wait_client_gone(0, 10s);
    ASSERT_TRUE(gone);
    EXPECT_LT(*gone - stopped_at, closes_within);
}

TEST_F(GatewayTest, StopMidStreamClosesTheConnection)
{
    fake.queue_reply(FakeResponse::sse(sse::message_start() + sse::text_delta(0, "first")).then_stall());
    auto running = start_reply(client);
    ASSERT_EQ(running->first_event.get_future().wait_for(20s), std::future_status::ready);
    auto stopped_at = Clock::now();
    running->stop.cancel();
    auto streamed = running->done.get();
    EXPECT_EQ(streamed.result.error(), AppError::cancelled());
    // The signal comes with the usage event, so the stop may fall before the text is handed over.
    // Both were sent together, and both are expected.
    EXPECT_EQ(streamed.events, (std::vector<StreamEvent> { Usage { 10, 1 }, TextDelta { "first" } }));
    auto gone = fake.wait_client_gone(0, 10s);
    ASSERT_TRUE(gone);
    EXPECT_LT(*gone - stopped_at, closes_within);
}

TEST_F(GatewayTest, StopIsSeenBeforePiecesAlreadyArrived)
{
    std::string head = sse::message_start() + sse::text_delta(0, "a");
    // The cut puts "message_stop" alone in the second piece, sent 50ms later and so well within
    // the callback's 300ms sleep. A client that read on before looking at the token would report
    // success.
    fake.queue_reply(FakeResponse::sse(head + sse::message_stop()).split_at({ head.size() }, 50ms));
    runtime::CancellationToken stop;
    std::vector<StreamEvent> events;
    auto result = client.stream_reply("token", hello_request(), stop, [&](StreamEvent event) -> AppResult<void> {
        events.push_back(std::move(event));
        if (std::holds_alternative<TextDelta>(events.back())) {
            stop.cancel();
            // Meanwhile the piece holding "message_stop" arrives.
            std::this_thread::sleep_for(300ms);
        }
        return {};
    });
    EXPECT_EQ(result.error(), AppError::cancelled());
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(GatewayTest, SlowCallbackHoldsBackTheBodyWithoutLosingIt)
{
    // Far more than the engine buffers for a reader that is busy elsewhere.
    std::string body = sse::message_start() + sse::text_start(0);
    // With 1000 bytes of filler in each delta, the body is over 3 MB.
    constexpr int pieces = 3000;
    for (int i = 0; i < pieces; ++i)
        body += sse::text_delta(0, std::to_string(i) + ":" + std::string(1000, 'x'));
    body += sse::block_stop(0) + sse::message_delta("end_turn") + sse::message_stop();
    fake.queue_reply(FakeResponse::sse(body));
    int next = 0;
    bool in_order = true;
    auto result = client.stream_reply("token", hello_request(), {}, [&](StreamEvent event) -> AppResult<void> {
        auto* delta = std::get_if<TextDelta>(&event);
        if (!delta) return {};
        if (next == 0) std::this_thread::sleep_for(300ms);
        // The colon keeps numbers apart: "1:" does not match a delta starting with "12:".
        in_order = in_order && delta->text.starts_with(std::to_string(next) + ":");
        ++next;
        return {};
    });
    ASSERT_TRUE(result) << result.error().diagnostic();
    EXPECT_EQ(*result, "end_turn");
    // The count catches deltas missing at the end, which the order check alone would not notice.
    EXPECT_EQ(next, pieces);
    EXPECT_TRUE(in_order);
}

TEST_F(GatewayTest, CallbackErrorEndsTheReplyAsItIs)
{
    fake.queue_reply(
        FakeResponse::sse(sse::message_start() + sse::text_delta(0, "a") + sse::text_delta(0, "b")).then_stall());
    int calls = 0;
    auto result = client.stream_reply("token", hello_request(), {}, [&](StreamEvent event) -> AppResult<void> {
        ++calls;
        if (std::holds_alternative<TextDelta>(event)) return std::unexpected(AppError::database("full"));
        return {};
    });
    EXPECT_EQ(result.error(), AppError::database("full"));
    // One call for the usage and one for "a"; "b" is not delivered after the callback has failed.
    // As the response stalls instead of ending, the closed connection below is the client's doing.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(fake.wait_client_gone(0, 10s));
}

TEST_F(GatewayTest, StallLongerThanThePieceLimitStopsTheReply)
{
    fake.queue_reply(FakeResponse::sse(sse::message_start() + sse::text_delta(0, "a")).then_stall());
    auto began = Clock::now();
    auto streamed = stream();
    auto waited = Clock::now() - began;
    EXPECT_EQ(streamed.result.error(), provider_error(stopped_responding_text));
    EXPECT_EQ(streamed.events.size(), 2u);
    // The limit starts afresh with the last piece, which arrives after the clock was started, so
    // the whole wait cannot be shorter than one limit.
    EXPECT_GE(waited, piece_limit);
    EXPECT_TRUE(fake.wait_client_gone(0, 10s));
}

TEST_F(GatewayTest, EveryPieceGetsAFreshLimit)
{
    // Three waits of half the limit each: together longer than one limit.
    auto response = FakeResponse::sse(sse::message_start());
    // A limit of 90s would give three waits of 45s, 135s in all. The second wait ends with a bare
    // comment line, so bytes that yield no event must renew the limit too.
    response.then(sse::ping(), piece_limit / 2)
        .then(": keep-alive\n", piece_limit / 2)
        .then(sse::text_reply({ "x" }), piece_limit / 2);
    auto streamed = stream_answer(response);
    EXPECT_TRUE(streamed.result) << streamed.result.error().diagnostic();
}

TEST_F(GatewayTest, ErrorBodyThatNeverEndsGivesTheStatusMessage)
{
    auto endless = FakeResponse::json(503, R"({"error":{"code")").then_stall();
    // Promises far more than the 16 bytes sent, so the client keeps waiting for the rest until the
    // piece limit runs out. The result must then be the message for status 503, not the one for a
    // stalled reply.
    endless.declared_length = 1000;
    fake.queue_reply(endless);
    auto began = Clock::now();
    auto streamed = stream();
    EXPECT_EQ(streamed.result.error(),
        provider_error("Lumavell model service is currently unavailable. Please try again later."));
    EXPECT_GE(Clock::now() - began, piece_limit);
}

TEST_F(GatewayTest, StopWhileReadingAnErrorBody)
{
    auto endless = FakeResponse::json(500, "{").then_stall();
    endless.declared_length = 1000;
    fake.queue_reply(endless);
    auto running = start_reply(client);
    // Once the headers are out the stop falls in the reading of the error body, and cancellation
    // must win over the status 500.
    ASSERT_TRUE(fake.wait_headers_sent(0));
    running->stop.cancel();
    auto streamed = running->done.get();
    EXPECT_EQ(streamed.result.error(), AppError::cancelled());
    EXPECT_TRUE(fake.wait_client_gone(0, 10s));
}

TEST_F(GatewayTest, FourRepliesStreamAtOnce)
{
    constexpr int replies = 4;
    for (int k = 0; k < replies; ++k) {
        std::string tag = "r" + std::to_string(k);
        // Holding the headers for 1s leaves time for all four requests to arrive before the first
        // answer starts, which the last check relies on.
        fake.queue_reply(FakeResponse::sse(sse::text_reply({ tag + "-1", tag + "-2", tag + "-3" }))
                             .hold_headers(1s)
                             .split_every(40, 20ms));
    }
    std::vector<std::future<Streamed>> running;
    for (int k = 0; k < replies; ++k)
        running.push_back(std::async(std::launch::async, [this] { return stream(); }));
    std::set<std::string> texts;
    for (auto& reply : running) {
        auto streamed = reply.get();
        ASSERT_TRUE(streamed.result) << streamed.result.error().diagnostic();
        std::string text;
        for (const auto& event : streamed.events)
            if (auto* delta = std::get_if<TextDelta>(&event)) text += delta->text + ",";
        // Each reply got one answer, whole and in order.
        ASSERT_EQ(text.size(), 15u) << text;
        // Which thread gets which answer depends on the order of arrival, so the tag is read from
        // the text. A whole answer is three parts of 5 characters, such as "r0-1,".
        std::string tag = text.substr(0, 2);
        EXPECT_EQ(text, tag + "-1," + tag + "-2," + tag + "-3,");
        texts.insert(tag);
    }
    // Four different tags mean that no answer was given twice.
    EXPECT_EQ(texts.size(), 4u);
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 4u);
    std::set<std::size_t> connections;
    // Starting from the extremes lets the first request set both values.
    auto first_answer = Clock::time_point::max();
    auto last_request = Clock::time_point::min();
    for (const auto& request : requests) {
        connections.insert(request.connection);
        first_answer = std::min(first_answer, *request.headers_sent);
        last_request = std::max(last_request, request.received);
    }
    EXPECT_EQ(connections.size(), 4u);
    // All four were in flight together.
    EXPECT_LT(last_request, first_answer);
}

} // namespace
} // namespace lv::provider
