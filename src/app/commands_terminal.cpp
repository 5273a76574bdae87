/*
 * Serves the page's calls about terminals: opening, writing, resizing, closing one or all, and
 * listing the shells on offer. Opening takes a channel from the page along with the shell and
 * size, and the later calls name the terminal by its id. The bodies only check arguments and
 * convert results; the terminals themselves are kept behind `ipc` and reached through the shared
 * state.
 */
#include "app/command_areas.hpp"
#include "ipc/terminal.hpp"
#include "util/try.hpp"

namespace lv::app {

namespace {

std::expected<terminal::Shell, std::string> decode_shell(const Json& value)
{
    if (!value.is_string()) return std::unexpected(describe_mismatch(value, "string or map"));
    // A reference into `value`, not a copy, so it is good only while `value` lives. The error text
    // below makes its own copy.
    const auto& text = value.get_ref<const std::string&>();
    if (auto shell = terminal::parse_shell(text)) return *shell;
    return std::unexpected("unknown variant `" + text + "`, expected `powerShell` or `gitBash`");
}

CommandOutcome terminal_open(CommandContext& c)
{
    // All arguments are read before the terminal is opened, so a wrong one, even the last, fails
    // the call without leaving a terminal behind.
    auto shell = TRY(c.args.record<terminal::Shell>("shell", decode_shell));
    auto project_id = TRY(c.args.optional_string("projectId"));
    auto cols = TRY(c.args.u16("cols"));
    auto rows = TRY(c.args.u16("rows"));
    auto channel = TRY(c.args.channel("onEvent"));
    auto opened = TRY(ipc::terminal_open(c.state, shell, project_id, cols, rows, std::move(channel)));
    return ipc::to_json(opened);
}

CommandOutcome terminal_write(CommandContext& c)
{
    auto id = TRY(c.args.string("id"));
    auto data = TRY(c.args.string("data"));
    TRY_VOID(ipc::terminal_write(c.state, id, data));
    return RecordJson(nullptr);
}

CommandOutcome terminal_resize(CommandContext& c)
{
    auto id = TRY(c.args.string("id"));
    auto cols = TRY(c.args.u16("cols"));
    auto rows = TRY(c.args.u16("rows"));
    TRY_VOID(ipc::resize_terminal(c.state, id, cols, rows));
    return RecordJson(nullptr);
}

CommandOutcome terminal_close(CommandContext& c)
{
    auto id = TRY(c.args.string("id"));
    TRY_VOID(ipc::close_terminal(c.state, id));
    return RecordJson(nullptr);
}

CommandOutcome terminal_close_all(CommandContext& c)
{
    TRY_VOID(ipc::close_all_terminals(c.state));
    return RecordJson(nullptr);
}

CommandOutcome terminal_shells(CommandContext&)
{
    RecordJson list = RecordJson::array();
    for (const auto& option : terminal::list_shells())
        list.push_back(terminal::to_json(option));
    return list;
}

// Opening and writing may block and so run on the task pool. The other bodies run on the main
// thread and have to return quickly.
constexpr CommandSpec commands[] = {
    { "terminal_open", Runs::TaskBlocking, terminal_open },
    { "terminal_write", Runs::TaskBlocking, terminal_write },
    { "terminal_resize", Runs::MainThread, terminal_resize },
    { "terminal_close", Runs::MainThread, terminal_close },
    { "terminal_close_all", Runs::MainThread, terminal_close_all },
    { "terminal_shells", Runs::MainThread, terminal_shells },
};

} // namespace

std::span<const CommandSpec> terminal_commands()
{
    return commands;
}

} // namespace lv::app
