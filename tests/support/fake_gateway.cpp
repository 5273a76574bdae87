/*
 * Runs a scripted HTTP/1.1 server on a loopback port inside the test process, so that a client can
 * be driven through slow, split, stalled or broken answers. A test builds responses with the
 * chaining setters and the event-stream helpers, then queues them by method and path. One thread
 * accepts connections, and each connection gets a thread that loops over reading a request,
 * picking its script, recording the request and playing the script back. The record is shared
 * under one mutex, and the threads stamp times on it by index while the test's wait calls sleep on
 * a condition variable. A stop flag and a pipe end the threads, which are joined before the shared
 * state is freed.
 */
#include "support/fake_gateway.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace lv::testing {

namespace {

using namespace std::chrono_literals;

// Bounds every hold so that a test that forgets its client still ends.
constexpr auto longest_hold = std::chrono::minutes(2);

// The sizes are compared first because std::equal takes its length from the first range and would
// read past the end of a shorter b. The casts keep bytes above 127 from reaching tolower as
// negative values, which is undefined behaviour.
bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string reason_phrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    // Unlisted codes still need some phrase in the status line; the 599 that script_for answers
    // with goes out as "599 Status".
    default:
        return "Status";
    }
}

} // namespace

// ---- scripted responses ----

FakeResponse FakeResponse::sse(std::string body)
{
    // Status and framing are left at the defaults of FakeResponse; with_framing can change the
    // latter afterwards.
    FakeResponse response;
    response.headers = { { "Content-Type", "text/event-stream" }, { "Cache-Control", "no-cache" } };
    response.pieces.push_back(FakePiece { std::move(body), 0ms });
    return response;
}

FakeResponse FakeResponse::json(int status, std::string body)
{
    return text(status, std::move(body), "application/json");
}

FakeResponse FakeResponse::json_value(int status, const Json& body)
{
    return json(status, body.dump());
}

// Length framing tells the client where the body ends, so the connection can carry another request
// after a normal finish. An empty content_type leaves the header out altogether.
FakeResponse FakeResponse::text(int status, std::string body, std::string content_type)
{
    FakeResponse response;
    response.status = status;
    if (!content_type.empty()) response.headers.emplace_back("Content-Type", std::move(content_type));
    response.pieces.push_back(FakePiece { std::move(body), 0ms });
    response.framing = Framing::Length;
    return response;
}

FakeResponse FakeResponse::models_page(
    const std::vector<std::pair<std::string, std::string>>& models, bool has_more, std::optional<std::string> last_id)
{
    RecordJson data = RecordJson::array();
    for (const auto& [id, name] : models)
        data.push_back(RecordJson { { "id", id }, { "display_name", name }, { "type", "model" } });
    RecordJson page = RecordJson::object();
    page["data"] = data;
    page["has_more"] = has_more;
    // The first id comes from the list, but the last id is whatever the caller passed, so a test
    // can send a cursor that is null or does not match the final entry.
    page["first_id"] = models.empty() ? RecordJson(nullptr) : RecordJson(models.front().first);
    page["last_id"] = last_id ? RecordJson(*last_id) : RecordJson(nullptr);
    return json(200, page.dump());
}

// Joins the pieces and ignores their delays. Both the computed Content-Length and the splitting
// below rely on this being the full body.
std::string FakeResponse::body() const
{
    std::string text;
    for (const auto& piece : pieces)
        text += piece.bytes;
    return text;
}

// Cuts the joined body at absolute offsets, discarding earlier cuts and delays. With "abcdef" and
// offsets 2 and 4 the pieces are "ab", "cd" and "ef", the last two sent after the delay. Offsets
// must not descend; equal ones are accepted and give an empty piece.
FakeResponse& FakeResponse::split_at(const std::vector<std::size_t>& offsets, std::chrono::milliseconds delay)
{
    std::string text = body();
    pieces.clear();
    std::size_t start = 0;
    for (std::size_t offset : offsets) {
        // An offset past the end is clamped, so 2 and 9 on six bytes give "ab", "cdef" and a final
        // empty piece.
        offset = std::min(offset, text.size());
        if (offset < start) throw std::invalid_argument("split offsets must ascend");
        pieces.push_back(FakePiece { text.substr(start, offset - start), pieces.empty() ? 0ms : delay });
        start = offset;
    }
    pieces.push_back(FakePiece { text.substr(start), pieces.empty() ? 0ms : delay });
    return *this;
}

// Turns a fixed size into offsets for split_at: 10 bytes at size 4 give offsets 4 and 8, hence
// pieces of 4, 4 and 2. The strict comparison avoids an empty last piece when the size divides the
// body evenly. The size has to be above zero for the offset to advance.
FakeResponse& FakeResponse::split_every(std::size_t size, std::chrono::milliseconds delay)
{
    std::vector<std::size_t> offsets;
    std::size_t total = body().size();
    for (std::size_t offset = size; offset < total; offset += size)
        offsets.push_back(offset);
    return split_at(offsets, delay);
}

// Appends after the pieces present so far and keeps its own delay. Call it after split_at or
// split_every, since those rebuild the list and would drop that delay.
FakeResponse& FakeResponse::then(std::string bytes, std::chrono::milliseconds delay)
{
    pieces.push_back(FakePiece { std::move(bytes), delay });
    return *this;
}

FakeResponse& FakeResponse::with_header(std::string name, std::string value)
{
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

FakeResponse& FakeResponse::with_content_type(std::optional<std::string> value)
{
    // All spellings of the name are removed first, so the response ends up with one content type,
    // or with none when the value is empty.
    std::erase_if(headers, [](const auto& header) { return equals_ignoring_case(header.first, "content-type"); });
    if (value) headers.emplace(headers.begin(), "Content-Type", std::move(*value));
    return *this;
}

FakeResponse& FakeResponse::with_framing(Framing value)
{
    framing = value;
    return *this;
}

FakeResponse& FakeResponse::hold_headers(std::chrono::milliseconds value)
{
    hold = value;
    return *this;
}

// Takes precedence over hold_headers: answer() waits for the client to leave and sends nothing,
// even if the longest hold runs out first.
FakeResponse& FakeResponse::hold_headers_until_gone()
{
    hold_until_gone = true;
    return *this;
}

// This is checked after the header hold, so combined with hold_headers the connection stays silent
// for that time and then closes.
FakeResponse& FakeResponse::close_without_answer()
{
    close_before_headers = true;
    return *this;
}

// The stall begins once all pieces are sent. answer() caps it at longest_hold and closes the
// connection afterwards in any case.
FakeResponse& FakeResponse::then_stall(std::chrono::milliseconds at_most)
{
    ending = Ending::Stall;
    stall_for = at_most;
    return *this;
}

// Skips the terminating chunk under chunked framing, so the client sees a body cut short rather
// than a completed one.
FakeResponse& FakeResponse::then_close()
{
    ending = Ending::Close;
    return *this;
}

FakeResponse& FakeResponse::then_reset()
{
    ending = Ending::Reset;
    return *this;
}

// ---- server-sent events ----

namespace sse {

namespace {

// Builds one event, ended by the blank line. A ping becomes "event: ping", then "data:
// {"type":"ping"}", then an empty line. Compact dumping escapes newlines inside strings, so a
// single data line is enough.
std::string ordered_event(const RecordJson& data)
{
    std::string text = "event: " + data.value("type", std::string("message")) + "\n";
    return text + "data: " + data.dump() + "\n\n";
}

// A count that is not given is left out of the object rather than sent as zero or null, which lets
// a test cover a client that finds it missing.
RecordJson usage_object(std::optional<std::int64_t> input_tokens, std::optional<std::int64_t> output_tokens)
{
    RecordJson usage = RecordJson::object();
    if (input_tokens) usage["input_tokens"] = *input_tokens;
    if (output_tokens) usage["output_tokens"] = *output_tokens;
    return usage;
}

} // namespace

// Accepts arbitrary data, so a test can send malformed or unknown events. Without a string "type",
// or when the caller declines it, only the data line is written.
std::string event(const Json& data, bool with_event_line)
{
    std::string text;
    if (with_event_line && data.is_object() && data.contains("type") && data["type"].is_string())
        text = "event: " + data["type"].get<std::string>() + "\n";
    return text + "data: " + data.dump() + "\n\n";
}

std::string message_start(std::optional<std::int64_t> input_tokens, std::optional<std::int64_t> output_tokens)
{
    RecordJson message = { { "id", "msg_fake" }, { "type", "message" }, { "role", "assistant" },
        { "content", RecordJson::array() }, { "model", "fake-model" } };
    message["usage"] = usage_object(input_tokens, output_tokens);
    return ordered_event({ { "type", "message_start" }, { "message", message } });
}

std::string text_start(std::uint64_t index)
{
    return ordered_event({ { "type", "content_block_start" }, { "index", index },
        { "content_block", { { "type", "text" }, { "text", "" } } } });
}

std::string text_delta(std::uint64_t index, std::string_view text)
{
    return ordered_event({ { "type", "content_block_delta" }, { "index", index },
        { "delta", { { "type", "text_delta" }, { "text", std::string(text) } } } });
}

std::string tool_use_start(std::uint64_t index, std::string_view id, std::string_view name)
{
    return ordered_event({ { "type", "content_block_start" }, { "index", index },
        { "content_block",
            { { "type", "tool_use" }, { "id", std::string(id) }, { "name", std::string(name) },
                { "input", RecordJson::object() } } } });
}

std::string input_json_delta(std::uint64_t index, std::string_view partial_json)
{
    return ordered_event({ { "type", "content_block_delta" }, { "index", index },
        { "delta", { { "type", "input_json_delta" }, { "partial_json", std::string(partial_json) } } } });
}

std::string block_stop(std::uint64_t index)
{
    return ordered_event({ { "type", "content_block_stop" }, { "index", index } });
}

// A missing stop reason drops its key, while stop_sequence is written as an explicit null. The
// usage object is absent as a whole when no output count is given.
std::string message_delta(std::optional<std::string> stop_reason, std::optional<std::int64_t> output_tokens)
{
    RecordJson delta = RecordJson::object();
    if (stop_reason) delta["stop_reason"] = *stop_reason;
    delta["stop_sequence"] = nullptr;
    RecordJson data = { { "type", "message_delta" }, { "delta", delta } };
    if (output_tokens) data["usage"] = usage_object(std::nullopt, output_tokens);
    return ordered_event(data);
}

std::string message_stop()
{
    return ordered_event({ { "type", "message_stop" } });
}

// The caller picks the error type; the message text is the same for all types.
std::string error(std::string_view type)
{
    return ordered_event(
        { { "type", "error" }, { "error", { { "type", std::string(type) }, { "message", "Overloaded" } } } });
}

std::string ping()
{
    return ordered_event({ { "type", "ping" } });
}

// Streams the whole reply as one text block at index 0, with one delta per piece. An empty list
// still gives a block that starts and stops, without deltas.
std::string text_reply(const std::vector<std::string>& pieces, std::string stop_reason)
{
    std::string text = message_start() + text_start(0);
    for (const auto& piece : pieces)
        text += text_delta(0, piece);
    return text + block_stop(0) + message_delta(std::move(stop_reason)) + message_stop();
}

// Numbers the blocks in order of appearance. With text and two tools, the text is block 0 and the
// tools are 1 and 2; with empty text there is no text block and the tools start at 0.
std::string tool_reply(std::string_view text, const std::vector<ToolUse>& tool_uses, std::string stop_reason)
{
    std::string body = message_start();
    std::uint64_t index = 0;
    if (!text.empty()) {
        body += text_start(index) + text_delta(index, text) + block_stop(index);
        ++index;
    }
    for (const auto& use : tool_uses) {
        body += tool_use_start(index, use.id, use.name);
        // Each fragment is sent as given, so a test can cut the input JSON at any point and make
        // the client join it before parsing.
        for (const auto& piece : use.input_pieces)
            body += input_json_delta(index, piece);
        body += block_stop(index);
        ++index;
    }
    return body + message_delta(std::move(stop_reason)) + message_stop();
}

} // namespace sse

// ---- recorded requests ----

std::optional<std::string> FakeRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (equals_ignoring_case(key, name)) return value;
    return std::nullopt;
}

std::size_t FakeRequest::header_count(std::string_view name) const
{
    return static_cast<std::size_t>(std::count_if(
        headers.begin(), headers.end(), [&](const auto& h) { return equals_ignoring_case(h.first, name); }));
}

// A body that does not parse gives null, the same value as a body that is literally "null".
Json FakeRequest::json_body() const
{
    return parse_json(body).value_or(Json(nullptr));
}

// ---- the server ----

namespace {

// One accepted socket with the thread that serves it. The serving thread closes the descriptor,
// while the destructor of the gateway may only shut it down from outside.
struct Connection {
    int fd = -1;
    std::size_t number = 0;
    std::mutex mutex; // guards `closed` and closing against the shutdown at stop
    bool closed = false;
    std::thread thread;

    void close_now(bool reset)
    {
        std::lock_guard lock(mutex);
        if (closed) return;
        if (reset) {
            // Lingering with a zero timeout makes close drop unsent data and send a reset instead
            // of the usual orderly end.
            linger option { 1, 0 };
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
        }
        ::close(fd);
        closed = true;
    }

    void shut_down()
    {
        std::lock_guard lock(mutex);
        // After close the process may reuse the descriptor number for something else, so shutting
        // it down then could hit an unrelated file. Holding the mutex keeps the check and the call
        // together.
        if (!closed) ::shutdown(fd, SHUT_RDWR);
    }
};

enum class Watch {
    Elapsed, // the time passed with the client still there
    Gone, // the client closed or reset the connection
    Stopping, // the fake is shutting down
};

} // namespace

struct FakeGateway::State {
    int listener = -1;
    int wake[2] = { -1, -1 }; // written once at stop; every poll watches the read end
    std::uint16_t port = 0;
    std::atomic<bool> stopping { false };
    std::thread acceptor;

    // Guards the queues, fallbacks, requests and connections below. Of the fields above, the
    // listener, pipe and port are set before the acceptor starts, and the stop flag is atomic.
    mutable std::mutex mutex;
    // Notified when a request is recorded, when its headers are sent and when its client is found
    // gone; these are the three things the wait calls look for.
    mutable std::condition_variable changed;
    std::map<std::pair<std::string, std::string>, std::deque<FakeResponse>> queues;
    std::map<std::pair<std::string, std::string>, FakeResponse> fallbacks;
    std::vector<FakeRequest> requests;
    std::vector<std::shared_ptr<Connection>> connections;

    // The defaults of -1 matter when the gateway's constructor throws halfway: its destructor does
    // not run then, but this one does and closes just what was opened.
    ~State()
    {
        if (listener >= 0) ::close(listener);
        if (wake[0] >= 0) ::close(wake[0]);
        if (wake[1] >= 0) ::close(wake[1]);
    }

    // Waits until the deadline, watching for the client leaving.
    Watch watch(int fd, FakeClock::time_point deadline)
    {
        for (;;) {
            // The cast drops fractions, so a deadline less than a millisecond away counts as
            // reached.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - FakeClock::now());
            if (left.count() <= 0) return Watch::Elapsed;
            pollfd fds[2] = { { fd, POLLIN | POLLRDHUP, 0 }, { wake[0], POLLIN, 0 } };
            // Long waits are cut into steps of at most a second: 2500 ms becomes polls of about
            // 1000, 1000 and 500, with the stop flag looked at after each.
            int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (ready < 0 && errno == EINTR) continue;
            // Stopping is tested before the client's state, because the shutdown at stop makes the
            // socket look closed and would otherwise be reported as the client leaving.
            if (stopping.load() || (fds[1].revents & POLLIN)) return Watch::Stopping;
            if (ready <= 0) continue;
            if (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) return Watch::Gone;
            if (fds[0].revents & POLLIN) {
                char byte;
                // Peeking leaves the byte in the socket for read_more, so an early next request is
                // not damaged. A result of zero means the peer closed its side.
                ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return Watch::Gone;
                // The client sent more bytes; keep waiting without spinning on them.
                std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, 10ms));
            }
        }
    }

    // Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed
    // connection into an error return; the signal would by default kill the whole test process.
    bool write_all(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void mark_gone(std::size_t index)
    {
        std::lock_guard lock(mutex);
        // The first time noticed is kept, so later calls for the same request do not move it.
        if (!requests[index].client_gone) requests[index].client_gone = FakeClock::now();
        changed.notify_all();
    }

    // Queued responses are used once each, in order; when they run out the route's fallback is
    // copied for each further request. An unscripted route gets a 599 naming the method and path,
    // so the mistake shows up in the test's output. The path carries no query, so
    // "/v1/models?limit=5" uses the script for "/v1/models".
    FakeResponse script_for(const FakeRequest& request)
    {
        std::lock_guard lock(mutex);
        auto route = std::make_pair(request.method, request.path);
        if (auto queue = queues.find(route); queue != queues.end() && !queue->second.empty()) {
            FakeResponse response = std::move(queue->second.front());
            queue->second.pop_front();
            return response;
        }
        if (auto fallback = fallbacks.find(route); fallback != fallbacks.end()) return fallback->second;
        return FakeResponse::text(599, "no scripted response for " + request.method + " " + request.path);
    }

    // Reads one request; false when the client left or the fake stops.
    bool read_request(Connection& connection, std::string& buffer, FakeRequest& request)
    {
        int fd = connection.fd;
        std::size_t head_end;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!read_more(fd, buffer)) return false;
        }
        request.head = buffer.substr(0, head_end);
        buffer.erase(0, head_end + 4);

        std::string_view head = request.head;
        auto line_end = head.find("\r\n");
        std::string_view request_line = head.substr(0, line_end);
        auto first_space = request_line.find(' ');
        auto second_space = request_line.find(' ', first_space + 1);
        request.method = std::string(request_line.substr(0, first_space));
        // Without a second space the length becomes huge and substr stops at the end of the line,
        // so "GET /x" gives the target "/x".
        request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
        auto question = request.target.find('?');
        request.path = request.target.substr(0, question);
        request.query = question == std::string::npos ? "" : request.target.substr(question + 1);

        std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
        while (!rest.empty()) {
            auto end = rest.find("\r\n");
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
            auto colon = line.find(':');
            // A line without a colon is skipped. The other headers keep their order, spelling and
            // duplicates; only blanks before the value are dropped.
            if (colon == std::string_view::npos) continue;
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }

        // A client that sends this header may hold its body back until the interim answer arrives,
        // so it must go out before the loop that waits for the body.
        if (auto expect = request.header("expect"); expect && equals_ignoring_case(*expect, "100-continue"))
            if (!write_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return false;
        // Without a Content-Length the body is taken as empty.
        std::size_t length = 0;
        if (auto declared = request.header("content-length")) length = std::stoull(*declared);
        while (buffer.size() < length)
            if (!read_more(fd, buffer)) return false;
        request.body = buffer.substr(0, length);
        buffer.erase(0, length);
        return true;
    }

    // Appends whatever one receive brings, up to 64 KiB, and returns true, so callers loop until
    // they have enough. False means the client closed, the socket failed or the fake is stopping.
    // The poll lets a stop interrupt the wait on an idle connection.
    bool read_more(int fd, std::string& buffer)
    {
        for (;;) {
            pollfd fds[2] = { { fd, POLLIN, 0 }, { wake[0], POLLIN, 0 } };
            int ready = ::poll(fds, 2, 1000);
            if (ready < 0 && errno == EINTR) continue;
            if (stopping.load() || (fds[1].revents & POLLIN)) return false;
            if (ready <= 0) continue;
            char chunk[65536];
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    }

    // Answers one request; true when the connection may carry the next one.
    bool answer(Connection& connection, std::size_t index, const FakeResponse& response)
    {
        int fd = connection.fd;
        if (response.hold_until_gone || response.hold.count() > 0) {
            auto until = FakeClock::now() + (response.hold_until_gone ? longest_hold : response.hold);
            Watch held = watch(fd, until);
            if (held == Watch::Gone) mark_gone(index);
            // Only a timed hold that ran its full length goes on to the headers; the other
            // outcomes end the connection unanswered.
            if (held != Watch::Elapsed || response.hold_until_gone) return false;
        }
        if (response.close_before_headers) return false;

        std::string head
            = "HTTP/1.1 " + std::to_string(response.status) + " " + reason_phrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        switch (response.framing) {
        case FakeResponse::Framing::UntilClose:
            // With no length and no chunks, closing is what marks the end of this body, so the
            // Finish case below refuses to reuse the connection.
            head += "Connection: close\r\n";
            break;
        case FakeResponse::Framing::Length:
            // A declared length replaces the real size, which lets a script promise more or fewer
            // bytes than it sends.
            head += "Content-Length: " + std::to_string(response.declared_length.value_or(response.body().size()))
                + "\r\n";
            break;
        case FakeResponse::Framing::Chunked:
            head += "Transfer-Encoding: chunked\r\n";
            break;
        }
        head += "\r\n";
        if (!write_all(fd, head)) {
            mark_gone(index);
            return false;
        }
        {
            // The time is stamped before any piece goes out, so a test can wait for the headers
            // while the body is still delayed. The lock is released first, as the body may take
            // long.
            std::lock_guard lock(mutex);
            requests[index].headers_sent = FakeClock::now();
            changed.notify_all();
        }

        for (const auto& piece : response.pieces) {
            if (piece.delay.count() > 0) {
                Watch waited = watch(fd, FakeClock::now() + piece.delay);
                if (waited == Watch::Gone) mark_gone(index);
                if (waited != Watch::Elapsed) return false;
            }
            std::string bytes = piece.bytes;
            if (response.framing == FakeResponse::Framing::Chunked) {
                if (bytes.empty()) continue; // an empty chunk would end the body
                char size[32];
                // The size is hexadecimal and counts just the payload: "hello" goes out as 5, a
                // line break, hello and a line break, while 20 bytes are announced as 14.
                std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
                bytes = size + bytes + "\r\n";
            }
            if (!write_all(fd, bytes)) {
                mark_gone(index);
                return false;
            }
        }

        switch (response.ending) {
        case FakeResponse::Ending::Finish:
            if (response.framing == FakeResponse::Framing::Chunked && !write_all(fd, "0\r\n\r\n")) return false;
            return response.framing != FakeResponse::Framing::UntilClose;
        case FakeResponse::Ending::Close:
            return false;
        case FakeResponse::Ending::Reset:
            // The connection is closed here with the reset option. The ordinary close at the end
            // of serve() then finds it closed and does nothing.
            connection.close_now(true);
            return false;
        case FakeResponse::Ending::Stall:
            if (watch(fd, FakeClock::now() + std::min<std::chrono::milliseconds>(response.stall_for, longest_hold))
                == Watch::Gone)
                mark_gone(index);
            return false;
        }
        return false;
    }

    // Runs on the connection's own thread until the client leaves, a script ends the connection or
    // the fake stops. The shared pointer taken by value keeps the Connection alive for that time.
    void serve(std::shared_ptr<Connection> connection)
    {
        std::string buffer;
        std::optional<std::size_t> last;
        for (;;) {
            FakeRequest request;
            request.connection = connection->number;
            if (!read_request(*connection, buffer, request)) {
                // The client closed an idle connection it had kept for later requests.
                if (last && !stopping.load()) mark_gone(*last);
                break;
            }
            request.received = FakeClock::now();
            FakeResponse response = script_for(request);
            std::size_t index;
            {
                // The index is taken under the same lock as the insertion, so it stays right when
                // several connections record at once. The threads hold on to the index rather than
                // a reference, since growing the vector would move the elements.
                std::lock_guard lock(mutex);
                index = requests.size();
                // Recording comes before answering, so a client that has seen any part of the
                // reply can count on its request being in the list.
                requests.push_back(std::move(request));
                changed.notify_all();
            }
            last = index;
            if (!answer(*connection, index, response)) break;
        }
        connection->close_now(false);
    }

    void accept_loop()
    {
        for (;;) {
            pollfd fds[2] = { { listener, POLLIN, 0 }, { wake[0], POLLIN, 0 } };
            int ready = ::poll(fds, 2, 1000);
            if (ready < 0 && errno == EINTR) continue;
            if (stopping.load() || (fds[1].revents & POLLIN)) return;
            if (ready <= 0) continue;
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            int on = 1;
            // Turns off the kernel's merging of small writes, so that short pieces leave promptly
            // instead of waiting for earlier ones to be acknowledged.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            auto connection = std::make_shared<Connection>();
            connection->fd = fd;
            std::lock_guard lock(mutex);
            // Numbers start at 1 and are copied into each request, which lets a test tell whether
            // two requests shared a connection.
            connection->number = connections.size() + 1;
            connections.push_back(connection);
            connection->thread = std::thread([this, connection] { serve(connection); });
        }
    }
};

FakeGateway::FakeGateway()
    : state_(std::make_shared<State>())
{
    if (::pipe2(state_->wake, O_CLOEXEC) != 0) throw std::runtime_error("fake gateway: pipe");
    state_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (state_->listener < 0) throw std::runtime_error("fake gateway: socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the kernel choose a free one, so parallel tests do not collide. The choice is
    // read back with getsockname after binding.
    address.sin_port = 0;
    if (::bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(state_->listener, 64) != 0)
        throw std::runtime_error("fake gateway: cannot listen on loopback");
    socklen_t length = sizeof address;
    ::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &length);
    state_->port = ntohs(address.sin_port);
    // The thread gets a plain pointer, since a shared one would make the state own a thread that
    // owns the state. It stays valid because the destructor joins the acceptor before releasing
    // the state. The thread starts last, when the descriptors it reads are all in place.
    State* state = state_.get();
    state_->acceptor = std::thread([state] { state->accept_loop(); });
}

FakeGateway::~FakeGateway()
{
    // The flag is set before the byte is written. Nobody reads that byte, so the pipe stays
    // readable and wakes all the polling threads, not just one.
    state_->stopping.store(true);
    char byte = 1;
    [[maybe_unused]] auto written = ::write(state_->wake[1], &byte, 1);
    // Once the acceptor has ended, no connection can be added, so the copy taken below is
    // complete.
    state_->acceptor.join();
    std::vector<std::shared_ptr<Connection>> connections;
    {
        // The lock covers just the copy: serving threads may need the same mutex to finish, and
        // joining them while holding it would deadlock.
        std::lock_guard lock(state_->mutex);
        connections = state_->connections;
    }
    // A thread blocked in send does not watch the pipe, so its socket is shut down to make the
    // call fail. All are shut down before the first join, so none delays the others.
    for (auto& connection : connections)
        connection->shut_down();
    for (auto& connection : connections)
        if (connection->thread.joinable()) connection->thread.join();
}

std::uint16_t FakeGateway::port() const
{
    return state_->port;
}

std::string FakeGateway::url() const
{
    return "http://127.0.0.1:" + std::to_string(state_->port);
}

// The proxy exclusions keep requests to the fake off any proxy set on the machine. Both spellings
// are given because programs differ in which one they read.
std::map<std::string, std::string> FakeGateway::harness_env(std::string token) const
{
    return { { "LUMAVELL_GATEWAY_URL", url() }, { "LUMAVELL_GATEWAY_TOKEN", std::move(token) },
        { "no_proxy", "127.0.0.1,localhost" }, { "NO_PROXY", "127.0.0.1,localhost" } };
}

// Can be called while the server is running; the response joins the end of its route's queue.
void FakeGateway::queue(std::string method, std::string path, FakeResponse response)
{
    std::lock_guard lock(state_->mutex);
    state_->queues[{ std::move(method), std::move(path) }].push_back(std::move(response));
}

void FakeGateway::queue_reply(FakeResponse response)
{
    queue("POST", "/v1/messages", std::move(response));
}

void FakeGateway::queue_models(FakeResponse response)
{
    queue("GET", "/v1/models", std::move(response));
}

void FakeGateway::set_fallback(std::string method, std::string path, FakeResponse response)
{
    std::lock_guard lock(state_->mutex);
    state_->fallbacks.insert_or_assign({ std::move(method), std::move(path) }, std::move(response));
}

// Returns a snapshot. Times stamped later appear in a new call, not in the copy already taken.
std::vector<FakeRequest> FakeGateway::requests() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::size_t FakeGateway::request_count() const
{
    std::lock_guard lock(state_->mutex);
    return state_->requests.size();
}

// The count is the total since the start, not the number of new requests, so it returns at once
// when enough have already arrived. False means the timeout passed first.
bool FakeGateway::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->requests.size() >= count; });
}

// The index is zero-based in order of recording and may name a request that has not arrived yet.
// The time returned is when the fake noticed the departure, and nothing is returned on timeout.
std::optional<FakeClock::time_point> FakeGateway::wait_client_gone(
    std::size_t index, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(state_->mutex);
    bool gone = state_->changed.wait_for(lock, timeout,
        [&] { return state_->requests.size() > index && state_->requests[index].client_gone.has_value(); });
    if (!gone) return std::nullopt;
    return state_->requests[index].client_gone;
}

std::optional<FakeClock::time_point> FakeGateway::wait_headers_sent(
    std::size_t index, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(state_->mutex);
    bool sent = state_->changed.wait_for(lock, timeout,
        [&] { return state_->requests.size() > index && state_->requests[index].headers_sent.has_value(); });
    if (!sent) return std::nullopt;
    return state_->requests[index].headers_sent;
}

// Counts the connections accepted so far, closed ones included, because entries are not removed. A
// test can use it to check that a client reuses its connection.
std::size_t FakeGateway::connection_count() const
{
    std::lock_guard lock(state_->mutex);
    return state_->connections.size();
}

} // namespace lv::testing
