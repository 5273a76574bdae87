#include "state/workspace_event.hpp"

namespace lv {

void emit_workspace_changed(host::AppHandle& app)
{
    app.emit(workspace_changed_event, nullptr);
}

} // namespace lv
