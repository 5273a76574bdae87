#pragma once
// Where global events go: the host delivers them to every window and listener of the page.

#include "util/json.hpp"

#include <string_view>

namespace lv {

class EventSink {
public:
    virtual ~EventSink() = default;

    // Sends a global event to every window and listener. A failure is dropped silently.
    virtual void emit(std::string_view event, const RecordJson& payload) = 0;
};

} // namespace lv
