#pragma once
// ModelProvider: the two operations through which the conversation engine reaches the gateway.

#include "provider/gateway/stream_event.hpp"
#include "runtime/cancellation.hpp"
#include "util/app_error.hpp"

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::provider {

// One model offered by the gateway.
struct Model {
    std::string id;
    std::string display_name;
    bool operator==(const Model&) const = default;
};

// Called once per event, on the caller's thread, in arrival order; an error ends the reply with it.
using StreamEventCallback = std::function<AppResult<void>(StreamEvent)>;

// Both operations block the calling task until they are done; a stopped token ends a reply at once.
class ModelProvider {
public:
    virtual ~ModelProvider() = default;

    // Every model the gateway offers, page after page, in its order.
    virtual AppResult<std::vector<Model>> fetch_models(std::string_view credential) const = 0;

    // Streams one model turn, handing each event to `on_event`; returns the reply's stop reason.
    virtual AppResult<StopReason> stream_reply(std::string_view credential, const ReplyRequest& request,
        const runtime::CancellationToken& stop, const StreamEventCallback& on_event) const = 0;
};

} // namespace lv::provider
