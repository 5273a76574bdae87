/*
 * Builds the argument list for bash or PowerShell, runs it as a child process in the project
 * folder and turns its output and exit status into a ToolOutput. run_command_tool feeds a
 * CommandOutputBuffer through one sink, first while the process runs and again while the remaining
 * output is collected, so text() is read only after both. The buffer bounds memory as chunks
 * arrive, and text() then applies the limit in characters. Only exit code 0 becomes a success.
 */
#include "agent/tools/command_tool.hpp"

#include "agent/tools/tool_paths.hpp"
#include "platform/child_process.hpp"
#include "platform/shell_lookup.hpp"
#include "runtime/time_limits.hpp"
#include "util/utf8.hpp"

namespace lv::agent::tools {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t read_size = 8192;
// Head plus tail must stay below this limit, or the length computed in append would wrap. As a cut
// leaves 60,000 bytes, more than 60,000 new ones must arrive before the next erase.
constexpr std::size_t cut_above_bytes = 120000;
constexpr std::size_t kept_head_bytes = 15000;
constexpr std::size_t kept_tail_bytes = 45000;
constexpr std::size_t max_text_scalars = 30000;
constexpr auto reader_wait = 2s;
constexpr std::string_view shortened_notice = "[Earlier output shortened.]\n";

int exit_code_of(const platform::ExitStatus& status)
{
    // A signal ends the process the way the user's shell reports it: 128 plus the signal.
    if (status.code) return *status.code;
    // Signal 9, for example, gives 137.
    if (status.signal) return 128 + *status.signal;
    return -1;
}

bool blank(std::string_view text)
{
    return trim_unicode(text).empty();
}

} // namespace

std::vector<std::string> command_line(std::string_view command, const std::optional<std::string>& git_bash)
{
    if (git_bash) return { *git_bash, "-c", std::string(command) };
    std::string shell = platform::find_powershell().value_or("powershell.exe");
    return { shell, "-NoLogo", "-NoProfile", "-NonInteractive", "-Command", std::string(command) };
}

void CommandOutputBuffer::append(std::string_view chunk)
{
    bytes_.append(chunk);
    if (bytes_.size() <= cut_above_bytes) return;
    // With 130,000 bytes held, 70,000 go from offset 15,000 onward. A later cut keeps the same
    // head and moves only the tail forward.
    bytes_.erase(kept_head_bytes, bytes_.size() - kept_head_bytes - kept_tail_bytes);
    cut_ = true;
}

std::string CommandOutputBuffer::text() const
{
    // The kept head is never shown once anything was dropped: head and tail glued together would
    // hide the gap.
    std::string_view kept = bytes_;
    if (cut_) kept.remove_prefix(kept_head_bytes);
    // The cut counts bytes and can split a character, so the UTF-8 repair comes after the head is
    // removed and before scalars are counted.
    std::string text = match_line_endings(to_valid_utf8(kept), false);
    bool shortened = cut_;
    std::size_t begin = 0;
    if (count_scalars(text) > max_text_scalars) {
        begin = text.size() - last_scalars(text, max_text_scalars).size();
        shortened = true;
    }
    if (!shortened) return text;
    // With begin at 0, a byte cut must have happened, so the first line may be a fragment and is
    // skipped like one.
    bool at_line_start = begin > 0 ? text[begin - 1] == '\n' : !cut_;
    if (!at_line_start) {
        std::size_t newline = text.find('\n', begin);
        // Whole lines only, unless one line alone is longer than the whole budget.
        if (newline != std::string::npos && newline + 1 < text.size()) begin = newline + 1;
    }
    return std::string(shortened_notice) + text.substr(begin);
}

ToolOutput run_command_tool(const RunCommand& call, const workspace::OpenProject& project,
    const std::optional<std::string>& git_bash, const runtime::CancellationToken& stop)
{
    auto argv = command_line(call.command, git_bash);
    platform::ProcessSpec spec;
    spec.program = argv.front();
    spec.args.assign(argv.begin() + 1, argv.end());
    spec.working_folder = project.path;
    spec.working_folder_fd = project.folder.get();
    // The command has no input, so git must fail rather than ask for credentials, and a pager must
    // not wait for a key.
    spec.set_env = { { "GIT_TERMINAL_PROMPT", "0" }, { "GIT_PAGER", "cat" }, { "PAGER", "cat" } };

    auto child = platform::ChildProcess::spawn(spec);
    if (!child) return tool_error("The command could not start: " + child.error().message());

    CommandOutputBuffer buffer;
    auto sink = [&](platform::OutputStream, std::string_view chunk) { buffer.append(chunk); };
    auto limit = runtime::scaled(std::chrono::seconds(call.timeout_seconds));
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto pumped = child->pump_output(sink, stop, deadline, read_size);
    // The stop token may already be set, so the waits after a kill use a token that nobody
    // cancels.
    runtime::CancellationToken never;
    auto wait = runtime::scaled(reader_wait);

    switch (pumped.end) {
    case platform::PumpResult::End::Cancelled:
        child->kill_tree();
        child->wait(never);
        return tool_error("Stopped by the user.");
    case platform::PumpResult::End::WaitFailed:
        return tool_error(pumped.error.message());
    case platform::PumpResult::End::TimedOut:
        child->kill_tree();
        child->wait(never);
        child->collect_output(sink, wait, read_size);
        return tool_error(
            "The command timed out after " + std::to_string(call.timeout_seconds) + " seconds.\n" + buffer.text());
    case platform::PumpResult::End::Exited:
        break;
    }
    // The process has ended, but its pipes can still hold output. The wait is bounded because a
    // surviving background process could keep them open.
    child->collect_output(sink, wait, read_size);
    std::string text = buffer.text();
    // Only the Exited case gets here, and it relies on the pump having filled in the status.
    int code = exit_code_of(*pumped.status);
    if (code == 0) return blank(text) ? tool_success("Exit code 0. No output.") : tool_success("Exit code 0.\n" + text);
    return tool_error("Exit code " + std::to_string(code) + ".\n" + text);
}

} // namespace lv::agent::tools
