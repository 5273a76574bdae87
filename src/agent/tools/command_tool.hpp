#pragma once
// run_command: one shell command in the project folder, in a session of its own with no input,
// both output streams captured into one bounded text, a time limit, and the whole process tree
// killed on time-out or stop.

#include "agent/tools/prepared_call.hpp"
#include "runtime/cancellation.hpp"
#include "workspace/open_project.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::agent::tools {

// The program and arguments: bash -c <command> when a bash was found for the reply, else
// PowerShell with -NoLogo -NoProfile -NonInteractive -Command <command>.
std::vector<std::string> command_line(std::string_view command, const std::optional<std::string>& git_bash);

// The output of both streams in arrival order, bounded as it grows: above 120,000 bytes it keeps
// its first 15,000 and its last 45,000 bytes, and remembers that it did.
class CommandOutputBuffer {
public:
    void append(std::string_view chunk);
    // The text for the model: valid UTF-8, CRLF as LF. When output was dropped anywhere, or the
    // text has more than 30,000 characters, "[Earlier output shortened.]\n" and the last whole lines
    // that fit in 30,000 characters (the last 30,000 characters when one line alone is longer).
    std::string text() const;

private:
    std::string bytes_;
    bool cut_ = false;
};

ToolOutput run_command_tool(const RunCommand& call, const workspace::OpenProject& project,
    const std::optional<std::string>& git_bash, const runtime::CancellationToken& stop);

} // namespace lv::agent::tools
