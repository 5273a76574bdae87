/*
 * Turns each kind of chat event into a JSON object: to_json picks the event_json overload for the
 * held type, and each overload starts from tagged.
 */
#include "agent/chat_event.hpp"

namespace lv::agent {

namespace {

// The type is set first so that it leads the object.
RecordJson tagged(const char* type)
{
    RecordJson json = RecordJson::object();
    json["type"] = type;
    return json;
}

RecordJson event_json(const StartedEvent& event)
{
    auto json = tagged("started");
    json["userMessage"] = db::to_json(event.user_message);
    json["assistantMessage"] = db::to_json(event.assistant_message);
    return json;
}

RecordJson event_json(const DeltaEvent& event)
{
    auto json = tagged("delta");
    json["text"] = event.text;
    return json;
}

RecordJson event_json(const MessageEvent& event)
{
    auto json = tagged("message");
    json["message"] = db::to_json(event.message);
    return json;
}

RecordJson event_json(const PermissionEvent& event)
{
    auto json = tagged("permission");
    json["request"] = to_json(event.request);
    return json;
}

} // namespace

RecordJson to_json(const ChatEvent& event)
{
    // A new event type without its own overload fails to compile here.
    return std::visit([](const auto& variant) { return event_json(variant); }, event);
}

} // namespace lv::agent
