/*
 * Checks how the gateway client handles credentials, failure statuses, redirects, response bodies
 * and broken connections, and which addresses and form encodings it yields. Most tests queue an
 * answer on the fake gateway, send a streaming or model list request, then compare the error and
 * what the fake recorded. The fixture gives each of them a fresh fake and client, so queued
 * answers and counts never carry over. The address and form encoding tests at the end need no
 * fake.
 */
#include "gateway_fixture.hpp"
#include "provider/gateway/gateway_request.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace lv::provider {
namespace {

using namespace std::chrono_literals;

// The texts are written out here, so a change of wording in the client fails these tests.
const char* const accept_text = "Lumavell could not accept this request.";
const char* const too_large_text = "This conversation is too large. Start a new conversation.";
const char* const in_progress_text
    = "Another reply is still running for this account. Wait for it to finish, then try again.";
const char* const rate_text = "The service rate limit was reached.";
const char* const unavailable_text = "Lumavell model service is currently unavailable. Please try again later.";
const char* const complete_text = "Lumavell could not complete this request.";

class Credentials : public GatewayTest { };

TEST_F(Credentials, ControlBytesAreRefusedBeforeAnyConnection)
{
    // The length 3 keeps the zero byte and the "b" after it; without it the string would end at
    // "a". The last two cases are the highest control byte below the space and the delete byte.
    for (std::string credential : { std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3),
             std::string("\x1f"), std::string("a\x7f") }) {
        SCOPED_TRACE(::testing::PrintToString(credential));
        auto streamed = stream(credential);
        ASSERT_FALSE(streamed.result);
        EXPECT_EQ(streamed.result.error(), AppError::credentials());
        auto models = client.fetch_models(credential);
        ASSERT_FALSE(models);
        EXPECT_EQ(models.error(), AppError::credentials());
    }
    // Gives a connection opened late the time to be counted before the zero is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fake.connection_count(), 0u);
}

TEST_F(Credentials, BadCredentialWinsOverAStoppedToken)
{
    runtime::CancellationToken stop;
    stop.cancel();
    // The token is stopped in both calls, so only the order of the checks can tell them apart: the
    // credential is looked at first, and a good one lets the cancellation show.
    EXPECT_EQ(stream("a\nb", stop).result.error(), AppError::credentials());
    EXPECT_EQ(stream("fine", stop).result.error(), AppError::cancelled());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fake.connection_count(), 0u);
}

TEST_F(Credentials, TabAndBytesAboveAsciiAreSentAsTheyAre)
{
    // Tab is the one control byte that passes. The last two bytes are not valid UTF-8, so the
    // header must carry the bytes unchanged rather than as decoded text.
    std::string credential = "tok\ten-\xc3\xa9-\x80\xff";
    fake.queue_models(FakeResponse::models_page({}, false));
    ASSERT_TRUE(client.fetch_models(credential));
    fake.queue_reply(FakeResponse::sse(sse::text_reply({ "x" })));
    ASSERT_TRUE(stream(credential).result);
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("authorization"), "Bearer " + credential);
        EXPECT_EQ(request.header_count("authorization"), 1u);
    }
}

TEST_F(Credentials, EmptyCredentialSendsBearerWithItsSpace)
{
    fake.queue_models(FakeResponse::json(401, R"({"error":{"code":"unauthorized"}})"));
    auto models = client.fetch_models("");
    ASSERT_FALSE(models);
    EXPECT_EQ(models.error(), provider_error(complete_text));
    ASSERT_EQ(fake.request_count(), 1u);
    EXPECT_EQ(fake.requests()[0].header("authorization"), "Bearer ");
    // Searching the raw head pins the space right before the line end. The added line break lets
    // the header match even where it is the last line of the head.
    EXPECT_NE((fake.requests()[0].head + "\r\n").find("\r\nAuthorization: Bearer \r\n"), std::string::npos);
}

struct StatusCase {
    const char* name;
    int status;
    std::string body;
    std::string message;
};

// Prints only the name, which keeps the body of over a mebibyte out of the test output.
void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

// GatewayTest already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class FailureStatus : public GatewayTest, public ::testing::WithParamInterface<StatusCase> { };

TEST_P(FailureStatus, GivesItsMessageForBothRequests)
{
    const auto& c = GetParam();
    fake.queue_reply(FakeResponse::json(c.status, c.body));
    auto streamed = stream();
    ASSERT_FALSE(streamed.result);
    EXPECT_EQ(streamed.result.error(), provider_error(c.message));
    // The body of a failed answer must not reach the caller as events.
    EXPECT_TRUE(streamed.events.empty());

    fake.queue_models(FakeResponse::json(c.status, c.body));
    auto models = client.fetch_models("token");
    ASSERT_FALSE(models);
    EXPECT_EQ(models.error(), provider_error(c.message));
}

const std::string in_progress_body = R"({"error": {"code": "reply_in_progress"}})";

// The body matters for status 429 only, and only when it is one JSON value with exactly
// "reply_in_progress" under error.code. Another letter case, a number, a code at the top level or
// a second value after it falls back to the rate message. The same code under 400 or 500 changes
// nothing. The names become parts of the test names, so they keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Gateway, FailureStatus,
    ::testing::Values(StatusCase { "bad_request", 400, "{}", accept_text },
        StatusCase { "bad_request_with_in_progress_code", 400, in_progress_body, accept_text },
        StatusCase { "not_found", 404, "not json", accept_text }, StatusCase { "too_large", 413, "", too_large_text },
        StatusCase { "reply_in_progress", 429, in_progress_body, in_progress_text },
        StatusCase { "in_progress_code_among_other_keys", 429,
            R"({"type":"error","error":{"type":"rate_limit","code":"reply_in_progress","message":"busy"}})",
            in_progress_text },
        StatusCase { "rate_limit_not_json", 429, "<html>slow down</html>", rate_text },
        StatusCase { "rate_limit_numeric_code", 429, R"({"error":{"code":429}})", rate_text },
        StatusCase { "rate_limit_other_code", 429, R"({"error":{"code":"Reply_in_progress"}})", rate_text },
        StatusCase { "rate_limit_code_at_top", 429, R"({"code":"reply_in_progress"})", rate_text },
        StatusCase { "rate_limit_two_values", 429, in_progress_body + " {}", rate_text },
        StatusCase { "server_error", 500, R"({"error":{"code":"reply_in_progress"}})", unavailable_text },
        StatusCase { "unavailable_over_one_mebibyte", 503, std::string(1'048'577, ' ') + "{}", unavailable_text },
        StatusCase { "last_server_status", 599, "", unavailable_text },
        StatusCase { "unauthorized", 401, "{}", complete_text }, StatusCase { "forbidden", 403, "{}", complete_text },
        StatusCase { "moved", 301, "", complete_text }, StatusCase { "not_modified", 304, "", complete_text },
        StatusCase { "teapot", 418, "{}", complete_text }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GatewayTest, RedirectIsNotFollowed)
{
    fake.queue_reply(FakeResponse::text(302, "").with_header("Location", fake.url() + "/trap"));
    fake.queue_models(FakeResponse::text(302, "").with_header("Location", fake.url() + "/trap"));
    // If the client followed the redirect, these would answer it with success, and the trap path
    // would appear among the recorded requests.
    fake.set_fallback("POST", "/trap", FakeResponse::sse(sse::text_reply({ "trapped" })));
    fake.set_fallback("GET", "/trap", FakeResponse::models_page({ { "trap", "Trap" } }, false));
    EXPECT_EQ(stream().result.error(), provider_error(complete_text));
    EXPECT_EQ(client.fetch_models("token").error(), provider_error(complete_text));
    std::this_thread::sleep_for(100ms);
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/v1/messages");
    EXPECT_EQ(requests[1].path, "/v1/models");
}

// read_gateway_body on its own, with a body the fake sends in pieces.
class GatewayBody : public GatewayTest {
protected:
    // Failures to build or send the request come back in the same result as those of the body, so
    // a test sees whichever came first. Sending consumes the request, hence the move.
    AppResult<Json> read(FakeResponse response)
    {
        fake.queue("GET", "/body", std::move(response));
        auto request = gateway_request(client, HttpMethod::Get, "/body", "token");
        if (!request) return std::unexpected(request.error());
        auto answer = std::move(*request).send({});
        if (!answer) return std::unexpected(answer.error());
        return read_gateway_body(*answer);
    }
};

TEST_F(GatewayBody, ExactlyOneMebibyteIsParsed)
{
    // The text before the filler is 6 bytes and the text after it 3, so 1,048,576 - 9 filler bytes
    // make exactly one mebibyte. The trailing space counts towards the limit as well.
    std::string body = "{\"a\":\"" + std::string(1'048'576 - 9, 'x') + "\"} ";
    ASSERT_EQ(body.size(), 1'048'576u);
    auto value = read(FakeResponse::json(200, body).split_every(10'000));
    ASSERT_TRUE(value) << value.error().diagnostic();
    EXPECT_EQ((*value)["a"].get<std::string>().size(), 1'048'576u - 9);
}

TEST_F(GatewayBody, OneByteMoreIsInvalid)
{
    // One filler byte more gives 1,048,577 bytes of valid JSON, so the size alone is the reason
    // for the refusal.
    std::string body = "{\"a\":\"" + std::string(1'048'576 - 8, 'x') + "\"} ";
    auto value = read(FakeResponse::json(200, body).split_every(10'000));
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error(), invalid_response_error());
}

TEST_F(GatewayBody, HoldsExactlyOneValue)
{
    // A second value is refused with or without a space between, and so are an empty body, a cut
    // object and a string with an invalid UTF-8 byte. White space around the value is allowed, and
    // a bare number is a value too, even when it comes in chunks.
    EXPECT_EQ(read(FakeResponse::json(200, "{} {}")).error(), invalid_response_error());
    EXPECT_EQ(read(FakeResponse::json(200, "[1][2]")).error(), invalid_response_error());
    EXPECT_EQ(read(FakeResponse::json(200, "")).error(), invalid_response_error());
    EXPECT_EQ(read(FakeResponse::json(200, "{\"a\":1")).error(), invalid_response_error());
    EXPECT_EQ(read(FakeResponse::json(200, "\"\xff\"")).error(), invalid_response_error());
    EXPECT_EQ(read(FakeResponse::json(200, " \r\n\t{\"a\":[1,2]} \n")).value(), Json({ { "a", { 1, 2 } } }));
    EXPECT_EQ(read(FakeResponse::json(200, "7").with_framing(FakeResponse::Framing::Chunked).split_every(1)).value(),
        Json(7));
}

TEST_F(GatewayBody, BrokenBodyIsATransportFailure)
{
    auto truncated = FakeResponse::json(200, "{\"a\":").then_close();
    // Only 5 of the 100 declared bytes come, so the client can tell a broken transfer from a
    // complete body with bad JSON, which gives the invalid response error instead.
    truncated.declared_length = 100;
    EXPECT_EQ(read(truncated).error(), unreachable_error());
    auto reset = FakeResponse::json(200, "{\"a\":").then_reset();
    reset.declared_length = 100;
    EXPECT_EQ(read(reset).error(), unreachable_error());
}

TEST_F(GatewayTest, TransportFailuresCannotReachTheGateway)
{
    fake.queue_reply(FakeResponse::sse("").close_without_answer());
    EXPECT_EQ(stream().result.error(), unreachable_error());
    fake.queue_models(FakeResponse::sse("").close_without_answer());
    EXPECT_EQ(client.fetch_models("token").error(), unreachable_error());
    // Here the connection breaks after the reply has begun; the delta already sent does not turn
    // the failure into a success.
    fake.queue_reply(FakeResponse::sse(sse::message_start() + sse::text_delta(0, "a")).then_reset());
    auto reset = stream();
    EXPECT_EQ(reset.result.error(), unreachable_error());

    // A port nobody listens on.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so bind picks a free one and getsockname reads it back. The socket
    // never listens and is closed before use, so a connection to that port is refused.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    auto nobody = build_gateway_client("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port))).value();
    EXPECT_EQ(nobody.fetch_models("token").error(), unreachable_error());
    EXPECT_EQ(
        nobody.stream_reply("token", hello_request(), {}, [](StreamEvent) -> AppResult<void> { return {}; }).error(),
        unreachable_error());
}

TEST(GatewayAddress, IsSchemeAndHostOnly)
{
    // A single trailing slash is dropped, so both spellings give the same base address.
    EXPECT_EQ(build_gateway_client("https://gateway.example").value().base_url(), "https://gateway.example");
    EXPECT_EQ(build_gateway_client("https://gateway.example/").value().base_url(), "https://gateway.example");
    EXPECT_EQ(build_gateway_client("http://127.0.0.1:8080").value().base_url(), "http://127.0.0.1:8080");
    EXPECT_EQ(build_gateway_client("http://[::1]:8080").value().base_url(), "http://[::1]:8080");
    // Plain http never leaves the machine; paths, users and other schemes are no gateway address.
    for (const char* refused : { "http://gateway.example", "ftp://gateway.example", "https://", "https://host/v1",
             "https://user@host", "gateway.example" })
        EXPECT_FALSE(build_gateway_client(refused)) << refused;
}

TEST(FormEncoding, KeepsOnlyUnreservedBytes)
{
    // A space becomes "+", and other bytes outside letters, digits and "*-._" become "%" with two
    // upper-case hex digits. Even "~" is escaped, and "é" gives two escapes, one for each of its
    // UTF-8 bytes.
    EXPECT_EQ(form_encode("aZ09*-._"), "aZ09*-._");
    EXPECT_EQ(form_encode("a b"), "a+b");
    EXPECT_EQ(form_encode("&=+/?#%~\xc3\xa9"), "%26%3D%2B%2F%3F%23%25%7E%C3%A9");
}

} // namespace
} // namespace lv::provider
