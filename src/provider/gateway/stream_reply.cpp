/*
 * Runs one model turn from request to stop reason. The body is posted, the status and content type
 * are checked, and each chunk then goes through a ReplyEventReader, which hands events to the sink
 * and reports a status. One reader serves the whole reply, so its state carries over from chunk to
 * chunk. Only Reading keeps the loop going; the other statuses end the call.
 */
#include "provider/gateway/stream_reply.hpp"

#include "provider/gateway/gateway_errors.hpp"
#include "provider/gateway/gateway_request.hpp"
#include "provider/gateway/reply_events.hpp"
#include "runtime/time_limits.hpp"
#include "util/try.hpp"

#include <algorithm>

namespace lv::provider {

namespace {

using namespace std::chrono_literals;

constexpr auto piece_limit = 90s;
constexpr std::string_view event_stream_type = "text/event-stream";

// Present, visible ASCII or TAB only, and "text/event-stream" (parameters may follow).
bool is_event_stream(const std::optional<std::string>& content_type)
{
    if (!content_type || !content_type->starts_with(event_stream_type)) return false;
    return std::all_of(content_type->begin(), content_type->end(), [](char c) {
        // A plain char may be negative, so it is made unsigned before the range check: 0xC3
        // becomes 195 and is refused, as is 0x7f.
        auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte <= 0x7e);
    });
}

} // namespace

AppResult<StopReason> stream_reply(const GatewayClient& client, std::string_view credential,
    const ReplyRequest& request, const runtime::CancellationToken& stop, const StreamEventCallback& on_event)
{
    std::string body = build_reply_body(request);
    auto http_request = TRY(gateway_request(client, HttpMethod::Post, "/v1/messages", credential));
    http_request.json_body(std::move(body));

    // The stop token is looked at before every wait, ahead of anything the network delivered.
    GatewayWaits waits { stop.stop_token(), runtime::scaled(piece_limit) };
    auto response = TRY(std::move(http_request).send(waits));
    // Checked before the content type, so a status refused here returns its own error and not the
    // one for an invalid response.
    response = TRY(check_gateway_status(std::move(response)));
    if (!is_event_stream(response.content_type())) return std::unexpected(invalid_response_error());

    ReplyEventReader reader;
    std::optional<AppError> refused;
    // The sink can answer only true or false, so the callback's error is kept in `refused` until
    // the reader has returned.
    ReplyEventReader::Sink sink = [&](StreamEvent&& event) {
        auto delivered = on_event(std::move(event));
        if (delivered) return true;
        refused = std::move(delivered.error());
        return false;
    };
    for (;;) {
        auto chunk = TRY(response.next_chunk());
        // A reply ends with "message_stop", never with the end of its body.
        if (!chunk) return std::unexpected(invalid_response_error());
        switch (reader.feed(*chunk, sink)) {
        case ReplyStatus::Reading:
            continue;
        case ReplyStatus::Finished:
            // An absent stop reason is still a success, since StopReason is itself optional.
            return reader.stop_reason();
        case ReplyStatus::Invalid:
            return std::unexpected(invalid_response_error());
        case ReplyStatus::Interrupted:
            return std::unexpected(AppError::provider(std::string(interrupted_text)));
        case ReplyStatus::LengthLimit:
            return std::unexpected(AppError::provider(std::string(length_limit_text)));
        case ReplyStatus::SinkStopped:
            // The sink fills `refused` before it returns false, so there is an error to move out
            // here.
            return std::unexpected(std::move(*refused));
        }
    }
}

} // namespace lv::provider
