/*
 * Sends a command straight to run_command_tool with the stop token, and hands other calls to
 * run_file_tool through run_blocking.
 */
#include "agent/tools/execute_tool_call.hpp"

#include "agent/tools/command_tool.hpp"
#include "agent/tools/file_tools.hpp"
#include "runtime/task_pool.hpp"

namespace lv::agent::tools {

ToolOutput execute_tool_call(const PreparedToolCall& call, std::shared_ptr<const workspace::OpenProject> project,
    const std::optional<std::string>& git_bash, const runtime::CancellationToken& stop)
{
    if (!project) return tool_error("The action could not finish.");
    if (const auto* command = std::get_if<RunCommand>(&call))
        return run_command_tool(*command, *project, git_bash, stop);
    // A file tool is not interrupted: the wait ignores the stop token.
    runtime::CancellationToken unstoppable;
    // The task owns a copy of the call and a share of the project, so it does not depend on the
    // caller's references while it runs.
    auto output = runtime::run_blocking(
        unstoppable, [call, project = std::move(project)] { return run_file_tool(call, *project); });
    if (!output) return tool_error("The action could not finish.");
    return std::move(*output);
}

} // namespace lv::agent::tools
