#pragma once
// Requests to the gateway: addressing and the bearer credential, the answer, its status and body.

#include "provider/gateway/gateway_client.hpp"
#include "provider/gateway/http_engine.hpp"
#include "util/app_error.hpp"
#include "util/json.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace lv::provider {

// A JSON body read from the gateway may hold at most this many bytes.
inline constexpr std::size_t gateway_body_limit = 1'048'576;

// How the caller waits for an answer and its body.
struct GatewayWaits {
    std::stop_token stop; // a stop ends every wait with Cancelled; a default token never stops
    std::optional<std::chrono::milliseconds> piece_limit; // a fresh limit for each body piece
};

// An answer whose status and headers have arrived.
class GatewayResponse {
public:
    GatewayResponse(HttpTransfer transfer, HttpHead head, GatewayWaits waits);

    std::uint16_t status() const { return status_; }
    const std::optional<std::string>& content_type() const { return content_type_; }

    // The next piece of the body, nullopt at its end. A stop is Cancelled, a piece that does not
    // come within the piece limit "Lumavell stopped responding. Please try again.", a transport
    // failure "Could not reach Lumavell.".
    AppResult<std::optional<std::string>> next_chunk();

private:
    HttpTransfer transfer_;
    std::uint16_t status_;
    std::optional<std::string> content_type_;
    GatewayWaits waits_;
};

// A request being put together; nothing is sent before send().
class GatewayRequest {
public:
    GatewayRequest(const GatewayClient& client, HttpRequest request);

    // Appends a query parameter in the form encoding of query strings.
    GatewayRequest& query(std::string_view name, std::string_view value);
    // A limit for the whole exchange: connecting, the answer and its body.
    GatewayRequest& timeout(std::chrono::milliseconds limit);
    GatewayRequest& json_body(std::string body);

    const HttpRequest& http_request() const { return request_; }

    // Sends the request and waits for the status and headers. A stop abandons the request with
    // Cancelled; a transport failure is "Could not reach Lumavell.".
    AppResult<GatewayResponse> send(GatewayWaits waits) &&;

private:
    const GatewayClient* client_;
    HttpRequest request_;
    bool has_query_ = false;
};

// Authorises a request with "Bearer " and the credential. A credential holding a control
// character other than TAB, or DEL, is Credentials and nothing is sent.
AppResult<GatewayRequest> gateway_request(
    const GatewayClient& client, HttpMethod method, std::string_view path, std::string_view credential);

// A 2xx answer passes; otherwise the error body's code chooses the message. A stop while the
// error body is read is Cancelled; any other failure to read it leaves the code absent.
AppResult<GatewayResponse> check_gateway_status(GatewayResponse response);

// The whole body as exactly one JSON value of at most 1 MiB.
AppResult<Json> read_gateway_body(GatewayResponse& response);
// The whole body as text of at most 1 MiB; a longer body is not read on.
AppResult<std::string> read_gateway_text(GatewayResponse& response);

// The form encoding of a query value: letters, digits and "*-._" stay, a space becomes "+",
// every other byte "%XX".
std::string form_encode(std::string_view text);

} // namespace lv::provider
