#pragma once
// A fake model gateway on loopback: real HTTP/1.1 and server-sent events, answering each request
// with the next scripted response for its route and recording every request it gets.
//
//   FakeGateway gateway;
//   gateway.queue_reply(FakeResponse::sse(sse::text_reply({"Hel", "lo"})).split_every(7, 5ms));
//   gateway.queue_models(FakeResponse::models_page({{"m-1", "Model One"}}, false));
//   auto client = build_gateway_client(gateway.url());
//   ...
//   EXPECT_EQ(gateway.requests()[0].header("authorization"), "Bearer t");
//
// A harness child reaches it through LUMAVELL_GATEWAY_URL: HarnessProcess(home, gateway.harness_env()).

#include "util/json.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lv::testing {

using FakeClock = std::chrono::steady_clock;

// One piece of a response body, written after waiting `delay` (with TCP_NODELAY, so pieces
// written apart arrive apart).
struct FakePiece {
    std::string bytes;
    std::chrono::milliseconds delay { 0 };
};

struct FakeResponse {
    enum class Framing {
        UntilClose, // no length; the body ends when the fake closes the connection
        Length, // Content-Length; the connection stays open for the next request
        Chunked, // Transfer-Encoding: chunked; the connection stays open for the next request
    };
    enum class Ending {
        Finish, // the body is complete (UntilClose: the connection is closed cleanly)
        Close, // the connection is closed cleanly after the pieces: with a length or chunks, an early end
        Reset, // the connection is reset (RST) after the pieces, with no proper end
        Stall, // nothing more is sent until the client leaves or `stall_for` passes
    };

    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers; // sent in order, besides the framing header
    std::vector<FakePiece> pieces;
    std::chrono::milliseconds hold { 0 }; // wait before the status line
    bool hold_until_gone = false; // send nothing until the client leaves (or the fake stops)
    bool close_before_headers = false; // after the hold, close the connection without answering
    Framing framing = Framing::UntilClose;
    std::optional<std::size_t> declared_length; // Length framing: the Content-Length to claim
    Ending ending = Ending::Finish;
    std::chrono::milliseconds stall_for { std::chrono::minutes(2) };

    // 200, "text/event-stream", the body until close.
    static FakeResponse sse(std::string body);
    // A JSON body with its length.
    static FakeResponse json(int status, std::string body);
    static FakeResponse json_value(int status, const Json& body);
    // Any status and content type (none when empty), with its length.
    static FakeResponse text(int status, std::string body, std::string content_type = "text/plain");
    // One page of "/v1/models". `models` holds {id, display_name} pairs.
    static FakeResponse models_page(const std::vector<std::pair<std::string, std::string>>& models, bool has_more,
        std::optional<std::string> last_id = std::nullopt);

    // The whole body as one text, whatever its pieces.
    std::string body() const;
    // Cuts the body at these byte offsets (ascending); every piece after the first waits `delay`.
    FakeResponse& split_at(const std::vector<std::size_t>& offsets, std::chrono::milliseconds delay = {});
    // Cuts the body into pieces of `size` bytes.
    FakeResponse& split_every(std::size_t size, std::chrono::milliseconds delay = {});
    // Adds a piece at the end of the body.
    FakeResponse& then(std::string bytes, std::chrono::milliseconds delay = {});
    FakeResponse& with_header(std::string name, std::string value);
    // Replaces the content type (nullopt: none is sent).
    FakeResponse& with_content_type(std::optional<std::string> value);
    FakeResponse& with_framing(Framing value);
    FakeResponse& hold_headers(std::chrono::milliseconds value);
    FakeResponse& hold_headers_until_gone();
    FakeResponse& close_without_answer();
    FakeResponse& then_stall(std::chrono::milliseconds at_most = std::chrono::minutes(2));
    FakeResponse& then_close();
    FakeResponse& then_reset();
};

// Server-sent-event text the way the gateway writes it: each event "event: <type>\ndata: <json>\n\n".
namespace sse {

struct ToolUse {
    std::string id;
    std::string name;
    std::vector<std::string> input_pieces; // the partial_json pieces, in order
};

std::string event(const Json& data, bool with_event_line = true);
std::string message_start(std::optional<std::int64_t> input_tokens = 10, std::optional<std::int64_t> output_tokens = 1);
std::string text_start(std::uint64_t index);
std::string text_delta(std::uint64_t index, std::string_view text);
std::string tool_use_start(std::uint64_t index, std::string_view id, std::string_view name);
std::string input_json_delta(std::uint64_t index, std::string_view partial_json);
std::string block_stop(std::uint64_t index);
// "message_delta": the stop reason when given, and "usage" with the output count when given.
std::string message_delta(std::optional<std::string> stop_reason, std::optional<std::int64_t> output_tokens = 5);
std::string message_stop();
std::string error(std::string_view type = "overloaded_error");
std::string ping();

// A whole reply of text pieces in one block, ending with `stop_reason`.
std::string text_reply(const std::vector<std::string>& pieces, std::string stop_reason = "end_turn");
// A whole reply: optional leading text, then each tool use in its own block, ending with `stop_reason`.
std::string tool_reply(
    std::string_view text, const std::vector<ToolUse>& tool_uses, std::string stop_reason = "tool_use");

} // namespace sse

// One request as the fake received it.
struct FakeRequest {
    std::string method;
    std::string target; // path and query as sent
    std::string path;
    std::string query; // raw, without the "?"
    std::string head; // the raw request line and headers
    // Name as sent; value as sent after the colon, with only its leading blanks removed.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::size_t connection = 0; // number of the connection that carried it, from 1
    FakeClock::time_point received;
    std::optional<FakeClock::time_point> headers_sent; // when the status line was written
    // When the client closed or reset the connection, seen while answering or after.
    std::optional<FakeClock::time_point> client_gone;

    // The first header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
    std::size_t header_count(std::string_view name) const;
    // The body parsed as JSON; null when it is none.
    Json json_body() const;
};

class FakeGateway {
public:
    // Listens on 127.0.0.1 on a free port.
    FakeGateway();
    FakeGateway(const FakeGateway&) = delete;
    FakeGateway& operator=(const FakeGateway&) = delete;
    // Wakes every held or stalled answer, closes every connection and joins the threads.
    ~FakeGateway();

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>"
    std::string url() const;
    // The environment a harness child needs to use this fake with `token` as its credential.
    std::map<std::string, std::string> harness_env(std::string token = "test-token") const;

    // Scripts the next answer of a route. Requests take the queued answers in order; with the
    // queue empty the route's fallback answers, or a 599 without one.
    void queue(std::string method, std::string path, FakeResponse response);
    void queue_reply(FakeResponse response); // POST /v1/messages
    void queue_models(FakeResponse response); // GET /v1/models
    // Answers every request of the route once its queue is empty.
    void set_fallback(std::string method, std::string path, FakeResponse response);

    std::vector<FakeRequest> requests() const;
    std::size_t request_count() const;
    // Waits until at least `count` requests have arrived; false after the time-out.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Waits until the client went away from request `index`; nullopt after the time-out.
    std::optional<FakeClock::time_point> wait_client_gone(
        std::size_t index, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Waits until the status line of request `index` was written; nullopt after the time-out.
    std::optional<FakeClock::time_point> wait_headers_sent(
        std::size_t index, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Number of connections accepted so far.
    std::size_t connection_count() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace lv::testing
