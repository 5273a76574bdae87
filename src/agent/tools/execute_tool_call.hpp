#pragma once
// The one entry point of tool execution.

#include "agent/tools/prepared_call.hpp"
#include "runtime/cancellation.hpp"
#include "workspace/open_project.hpp"

#include <memory>
#include <optional>
#include <string>

namespace lv::agent::tools {

// Runs a prepared call and waits for its output; every outcome is a ToolOutput. The file tools
// run as one task on the blocking pool and always run to their end ("The action could not
// finish." when that task fails); `git_bash` and `stop` serve the command only, which `stop`
// kills with its whole process tree ("Stopped by the user.").
ToolOutput execute_tool_call(const PreparedToolCall& call, std::shared_ptr<const workspace::OpenProject> project,
    const std::optional<std::string>& git_bash, const runtime::CancellationToken& stop);

} // namespace lv::agent::tools
