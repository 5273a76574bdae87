#pragma once
// The HTTP engine: one thread owning one libcurl multi handle (the shared connection pool).
// Callers start transfers and wait on their own one, each wait ended at once by its stop token.

#include "runtime/cancellation.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lv::provider {

enum class HttpMethod { Get, Post };

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    std::vector<std::string> headers; // "Name: value" lines, sent as they are
    std::string body; // sent with POST
    std::optional<std::chrono::milliseconds> timeout; // for the whole transfer, body included
};

// The status and the headers of an answer that the gateway client reads.
struct HttpHead {
    long status = 0;
    std::optional<std::string> content_type; // the first Content-Type value, surrounding blanks removed
};

enum class HttpWaitError {
    Cancelled, // the stop token fired
    TimedOut, // the caller's deadline passed
    Failed, // a transport failure: resolution, connection, TLS, time-out, broken connection
};

// Waits end on whichever comes first; a stopped token wins over everything already arrived.
struct HttpWait {
    std::stop_token stop; // a default token never stops
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

class HttpEngine;
struct HttpTransferState;

// One request in flight. Destroying it abandons the request: the engine removes it at once and
// its connection is closed unless the answer was read to its end.
class HttpTransfer {
public:
    HttpTransfer(std::shared_ptr<HttpEngine> engine, std::shared_ptr<HttpTransferState> state);
    HttpTransfer(HttpTransfer&&) noexcept = default;
    HttpTransfer& operator=(HttpTransfer&& other) noexcept;
    ~HttpTransfer();

    // Waits until the status and headers have arrived.
    std::expected<HttpHead, HttpWaitError> wait_head(const HttpWait& wait);
    // Waits for the next piece of the body; nullopt when the body has ended.
    std::expected<std::optional<std::string>, HttpWaitError> next_piece(const HttpWait& wait);

private:
    std::shared_ptr<HttpEngine> engine_;
    std::shared_ptr<HttpTransferState> state_;
};

struct HttpEngineSettings {
    std::chrono::milliseconds connect_timeout;
    bool allow_plain_http = false; // test builds talk to a fake gateway on loopback
};

class HttpEngine : public std::enable_shared_from_this<HttpEngine> {
public:
    // Starts the engine thread; fails when libcurl cannot be set up.
    static std::expected<std::shared_ptr<HttpEngine>, std::string> create(HttpEngineSettings settings);
    ~HttpEngine();
    HttpEngine(const HttpEngine&) = delete;
    HttpEngine& operator=(const HttpEngine&) = delete;

    // Hands the request to the engine thread, which starts sending it at once.
    HttpTransfer start(HttpRequest request);

private:
    friend class HttpTransfer;
    struct Inner;
    explicit HttpEngine(std::unique_ptr<Inner> inner);
    void abandon(std::shared_ptr<HttpTransferState> state);
    void resume(std::shared_ptr<HttpTransferState> state);

    std::unique_ptr<Inner> inner_;
};

} // namespace lv::provider
