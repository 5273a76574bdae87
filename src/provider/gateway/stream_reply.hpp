#pragma once
// One streamed model turn: the request body, sending it, and reading the reply's events.

#include "provider/gateway/gateway_client.hpp"
#include "provider/gateway/model_provider.hpp"
#include "provider/gateway/stream_event.hpp"
#include "runtime/cancellation.hpp"
#include "util/app_error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace lv::provider {

inline constexpr std::int64_t reply_max_tokens = 16384;

// The body of "/v1/messages": every object's keys in byte order, compact, with the
// prompt-caching marks when the model id starts with "claude-".
std::string build_reply_body(const ReplyRequest& request);

// Sends the turn and hands each event to `on_event` as it arrives. Ends with the stop reason at
// "message_stop"; a stop is Cancelled, a piece that does not come within 90 seconds is
// "Lumavell stopped responding. Please try again.", an error from `on_event` is returned as it is.
AppResult<StopReason> stream_reply(const GatewayClient& client, std::string_view credential,
    const ReplyRequest& request, const runtime::CancellationToken& stop, const StreamEventCallback& on_event);

} // namespace lv::provider
