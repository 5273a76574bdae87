/*
 * Builds a request, sends it and reads the answer. gateway_request sets the address and
 * credential, the chained setters fill in the rest, and send gives the request to the engine and
 * waits for the head. The response then hands out body pieces, which the read functions collect
 * into text or JSON. Transport errors become user messages in one place, and a stop stays
 * Cancelled all the way up.
 */
#include "provider/gateway/gateway_request.hpp"

#include "provider/gateway/gateway_errors.hpp"
#include "util/try.hpp"

#include <algorithm>

namespace lv::provider {

namespace {

// Bytes that may not stand in a header value: controls other than TAB, and DEL.
bool sendable_in_header(std::string_view value)
{
    // The cast matters where char is signed: a byte such as 0xC3 would be negative, count as below
    // 0x20 and be refused.
    return std::none_of(value.begin(), value.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

AppError wait_error(HttpWaitError error)
{
    switch (error) {
    case HttpWaitError::Cancelled:
        return AppError::cancelled();
    case HttpWaitError::TimedOut:
        return AppError::provider(std::string(stopped_responding_text));
    case HttpWaitError::Failed:
        break;
    }
    return unreachable_error();
}

// {"error":{"code":"reply_in_progress"}} gives "reply_in_progress"; a missing level or one of
// another type gives nothing instead of an error.
std::optional<std::string> error_code(const Json& body)
{
    if (!body.is_object()) return std::nullopt;
    auto error = body.find("error");
    if (error == body.end() || !error->is_object()) return std::nullopt;
    auto code = error->find("code");
    if (code == error->end() || !code->is_string()) return std::nullopt;
    return code->get<std::string>();
}

} // namespace

// Works on bytes, not characters: "a b/é" in UTF-8 becomes "a+b%2F%C3%A9".
std::string form_encode(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '*' || byte == '-' || byte == '.' || byte == '_';
        if (plain) {
            out.push_back(c);
        } else if (byte == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0x0f]);
        }
    }
    return out;
}

GatewayResponse::GatewayResponse(HttpTransfer transfer, HttpHead head, GatewayWaits waits)
    : transfer_(std::move(transfer))
    , status_(static_cast<std::uint16_t>(std::clamp(head.status, 0L, 65535L)))
    , content_type_(std::move(head.content_type))
    , waits_(std::move(waits))
{
}

AppResult<std::optional<std::string>> GatewayResponse::next_chunk()
{
    HttpWait wait { waits_.stop, std::nullopt };
    // The limit starts anew with each call, so a long body may take far longer in total as long as
    // its pieces keep coming. Without a piece limit this wait has no deadline of its own.
    if (waits_.piece_limit) wait.deadline = std::chrono::steady_clock::now() + *waits_.piece_limit;
    auto piece = transfer_.next_piece(wait);
    if (!piece) return std::unexpected(wait_error(piece.error()));
    return std::move(*piece);
}

GatewayRequest::GatewayRequest(const GatewayClient& client, HttpRequest request)
    : client_(&client)
    , request_(std::move(request))
{
}

GatewayRequest& GatewayRequest::query(std::string_view name, std::string_view value)
{
    // The first parameter is joined with "?", later ones with "&": a=1 and b=2 give "?a=1&b=2".
    // The flag starts out false, so the path itself must not bring a query.
    request_.url += has_query_ ? '&' : '?';
    request_.url += form_encode(name);
    request_.url += '=';
    request_.url += form_encode(value);
    has_query_ = true;
    return *this;
}

GatewayRequest& GatewayRequest::timeout(std::chrono::milliseconds limit)
{
    request_.timeout = limit;
    return *this;
}

GatewayRequest& GatewayRequest::json_body(std::string body)
{
    request_.headers.push_back("Content-Type: application/json");
    request_.body = std::move(body);
    return *this;
}

// Uses the request up, since its contents move into the engine. The piece limit does not apply to
// the head; that wait ends by the head, a stop or the transfer's own failure, the request's
// timeout included. On an error the local transfer is destroyed, which abandons the exchange.
AppResult<GatewayResponse> GatewayRequest::send(GatewayWaits waits) &&
{
    if (waits.stop.stop_requested()) return std::unexpected(AppError::cancelled());
    HttpTransfer transfer = client_->http().start(std::move(request_));
    auto head = transfer.wait_head(HttpWait { waits.stop, std::nullopt });
    if (!head) return std::unexpected(wait_error(head.error()));
    return GatewayResponse(std::move(transfer), std::move(*head), std::move(waits));
}

AppResult<GatewayRequest> gateway_request(
    const GatewayClient& client, HttpMethod method, std::string_view path, std::string_view credential)
{
    std::string value = "Bearer ";
    value += credential;
    // Checked before anything is built, because a line break in the credential would end the
    // header and begin another.
    if (!sendable_in_header(value)) return std::unexpected(AppError::credentials());
    HttpRequest request;
    request.method = method;
    request.url = client.base_url();
    request.url += path;
    // Sent only over the wire: the engine never logs headers.
    request.headers.push_back("Authorization: " + value);
    return GatewayRequest(client, std::move(request));
}

AppResult<GatewayResponse> check_gateway_status(GatewayResponse response)
{
    if (response.status() >= 200 && response.status() <= 299) return response;
    auto body = read_gateway_body(response);
    // A stop must not be reported as a gateway failure. A body that is too long or not JSON still
    // leaves the status to choose the message.
    if (!body && body.error().is(AppError::Kind::Cancelled)) return std::unexpected(body.error());
    std::optional<std::string> code = body ? error_code(*body) : std::nullopt;
    return std::unexpected(gateway_error_message(response.status(), code));
}

AppResult<std::string> read_gateway_text(GatewayResponse& response)
{
    std::string buffer;
    for (;;) {
        auto chunk = TRY(response.next_chunk());
        if (!chunk) return buffer;
        // Tested before appending, so the buffer never passes the limit: exactly 1,048,576 bytes
        // are accepted, one more is refused.
        if (buffer.size() + chunk->size() > gateway_body_limit) return std::unexpected(invalid_response_error());
        buffer += *chunk;
    }
}

AppResult<Json> read_gateway_body(GatewayResponse& response)
{
    auto buffer = TRY(read_gateway_text(response));
    auto value = parse_json(buffer);
    if (!value) return std::unexpected(invalid_response_error());
    return std::move(*value);
}

} // namespace lv::provider
