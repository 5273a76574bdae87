#pragma once
// The global event by which the page learns that conversations, projects or the theme changed.

#include "util/event_sink.hpp"

namespace lv {

inline constexpr const char* workspace_changed_event = "workspace-changed";

// Emits "workspace-changed" with a null payload; a failure is ignored.
void emit_workspace_changed(EventSink& events);

} // namespace lv
