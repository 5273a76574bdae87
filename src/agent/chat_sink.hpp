#pragma once
// ChatSink: the one outlet of a running reply towards the page: its events and its permission questions.

#include "agent/chat_event.hpp"
#include "agent/permission_wait.hpp"
#include "util/app_error.hpp"

namespace lv::agent {

class ChatSink {
public:
    virtual ~ChatSink() = default;

    // Cancelled when the event cannot reach the page any more; the caller decides what that means.
    virtual AppResult<void> send_chat_event(const ChatEvent& event) = 0;

    // The question, ready to be asked: waiting on the result sends it and waits for the answer.
    virtual PendingPermissionAnswer ask_permission(PermissionRequest request) = 0;
};

} // namespace lv::agent
