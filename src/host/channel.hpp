#pragma once
// A per-call channel: messages a running command streams back to the page that called it.

#include "util/json.hpp"

namespace lv::host {

class Channel {
public:
    virtual ~Channel() = default;
    // Queues one message for the page, after every message sent before it on this channel.
    // False when the channel is dead: its page was reloaded or closed.
    virtual bool send(const RecordJson& message) = 0;
};

} // namespace lv::host
