#pragma once
// ChatEvent: one message on the channel of a running reply, tagged by "type".

#include "agent/permission_types.hpp"
#include "db/message_record.hpp"
#include "util/json.hpp"

#include <string>
#include <variant>

namespace lv::agent {

// The rows of the new user message and of its 'streaming' assistant reply have been written.
struct StartedEvent {
    db::Message user_message;
    db::Message assistant_message;
};

// A piece of reply text as it streams, possibly empty.
struct DeltaEvent {
    std::string text;
};

// A row reached a new stored state.
struct MessageEvent {
    db::Message message;
};

// The reply asks the user to allow an edit or a command.
struct PermissionEvent {
    PermissionRequest request;
};

using ChatEvent = std::variant<StartedEvent, DeltaEvent, MessageEvent, PermissionEvent>;

// "type" first, then the members in declared order.
RecordJson to_json(const ChatEvent& event);

} // namespace lv::agent
