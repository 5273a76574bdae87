/*
 * Passes a reply's events to the page's channel as JSON and sends its permission questions the
 * same way before waiting for the answer.
 */
#include "agent/channel_sink.hpp"

namespace lv::agent {

ChannelSink::ChannelSink(std::shared_ptr<host::Channel> channel, PendingPermissionMap pending)
    : channel_(std::move(channel))
    , pending_(std::move(pending))
{
}

AppResult<void> ChannelSink::send_chat_event(const ChatEvent& event)
{
    // A missing channel and a refused send both come back as Cancelled.
    if (!channel_ || !channel_->send(to_json(event))) return std::unexpected(AppError::cancelled());
    return {};
}

PendingPermissionAnswer ChannelSink::ask_permission(PermissionRequest request)
{
    // Nothing is sent until the answer is waited on. The callback holds this, so the sink must
    // outlive it.
    return PendingPermissionAnswer([this, request = std::move(request)](const runtime::CancellationToken& stop) {
        return wait_for_permission(
            pending_, request,
            [this](const PermissionRequest& question) {
                return send_chat_event(PermissionEvent { question }).has_value();
            },
            stop);
    });
}

} // namespace lv::agent
