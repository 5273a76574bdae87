/*
 * Sends a bare signal; the null payload does not say what changed.
 */
#include "state/workspace_event.hpp"

namespace lv {

void emit_workspace_changed(EventSink& events)
{
    events.emit(workspace_changed_event, nullptr);
}

} // namespace lv
