/*
 * Builds a terminal's output and exit messages as JSON objects.
 */
#include "terminal/terminal_event.hpp"

namespace lv::terminal {

RecordJson output_event(std::string data)
{
    RecordJson event = RecordJson::object();
    event["type"] = output_type;
    event[output_key] = std::move(data);
    return event;
}

RecordJson exit_event(std::optional<std::uint32_t> code)
{
    RecordJson event = RecordJson::object();
    event["type"] = "exit";
    // The key is present either way: code 0 stays 0, and a missing code becomes null.
    event["code"] = code ? RecordJson(*code) : RecordJson(nullptr);
    return event;
}

} // namespace lv::terminal
