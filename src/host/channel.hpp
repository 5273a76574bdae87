#pragma once
// A per-call channel: messages a running command streams back to the page that called it. A
// channel holds only a bounded amount of what the page has not yet taken: a sender past the
// bound waits for the page.

#include "runtime/cancellation.hpp"
#include "util/json.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace lv::host {

class Channel {
public:
    virtual ~Channel() = default;
    // Queues one message for the page, after every message sent before it on this channel.
    // False when the channel is dead: its page was reloaded or closed.
    virtual bool send(const RecordJson& message) = 0;

    // As send, but false without queuing once `stop` is cancelled, also while waiting for room.
    virtual bool send_or_stop(const RecordJson& message, const runtime::CancellationToken& stop)
    {
        return !stop.is_cancelled() && send(message);
    }

    // Streamed text, sent as {"type": type, key: text}. Pieces of the same type and key that
    // wait for the page together may reach it joined into one message; their order is kept.
    virtual bool send_text(
        std::string_view type, std::string_view key, std::string text, const runtime::CancellationToken& stop)
    {
        RecordJson message = RecordJson::object();
        message["type"] = type;
        message[key] = std::move(text);
        return send_or_stop(message, stop);
    }

    // Drops the streamed text the page has not yet been handed; other messages stay.
    virtual void drop_text() { }
};

// A channel whose every send gives up once `stop` is cancelled.
class StoppableChannel final : public Channel {
public:
    StoppableChannel(std::shared_ptr<Channel> channel, runtime::CancellationToken stop)
        : channel_(std::move(channel))
        , stop_(std::move(stop))
    {
    }

    bool send(const RecordJson& message) override { return channel_->send_or_stop(message, stop_); }
    bool send_or_stop(const RecordJson& message, const runtime::CancellationToken& stop) override
    {
        auto either = stop_.child();
        runtime::CancelCallback link(stop, [either] { either.cancel(); });
        return channel_->send_or_stop(message, either);
    }
    bool send_text(
        std::string_view type, std::string_view key, std::string text, const runtime::CancellationToken& stop) override
    {
        auto either = stop_.child();
        runtime::CancelCallback link(stop, [either] { either.cancel(); });
        return channel_->send_text(type, key, std::move(text), either);
    }
    void drop_text() override { channel_->drop_text(); }

private:
    std::shared_ptr<Channel> channel_;
    runtime::CancellationToken stop_;
};

// `channel` with sends that end when `stop` is cancelled; null stays null.
inline std::shared_ptr<Channel> stop_with(std::shared_ptr<Channel> channel, runtime::CancellationToken stop)
{
    if (!channel) return nullptr;
    return std::make_shared<StoppableChannel>(std::move(channel), std::move(stop));
}

} // namespace lv::host
