#pragma once
// The reply sink of send_message: events go out on the page's channel, questions wait in the pending map.

#include "agent/chat_sink.hpp"
#include "host/channel.hpp"

#include <memory>

namespace lv::agent {

class ChannelSink : public ChatSink {
public:
    ChannelSink(std::shared_ptr<host::Channel> channel, PendingPermissionMap pending);

    AppResult<void> send_chat_event(const ChatEvent& event) override;
    PendingPermissionAnswer ask_permission(PermissionRequest request) override;

private:
    std::shared_ptr<host::Channel> channel_;
    PendingPermissionMap pending_;
};

} // namespace lv::agent
