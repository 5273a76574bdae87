#include "terminal/terminal_threads.hpp"

#include "terminal/terminal_event.hpp"
#include "terminal/terminal_output.hpp"

#include <vector>

namespace lv::terminal {

namespace {

// A shell ended by a signal reports what a POSIX shell reports for it.
std::optional<std::uint32_t> exit_code(const std::optional<platform::SessionExit>& end)
{
    if (!end) return std::nullopt;
    if (end->code) return static_cast<std::uint32_t>(*end->code);
    if (end->signal) return static_cast<std::uint32_t>(128 + *end->signal);
    return std::nullopt;
}

} // namespace

void terminal_reader_thread(platform::UniqueFd output, std::shared_ptr<host::Channel> channel,
    std::shared_ptr<const platform::StopSignal> stop, runtime::CancellationToken closed)
{
    try {
        std::vector<char> buffer(terminal_read_buffer_size);
        std::string pending;
        for (;;) {
            std::size_t count = platform::read_output(output.get(), buffer, *stop);
            if (count == 0) break;
            pending.append(buffer.data(), count);
            std::string text = decode_terminal_output(pending);
            // A dead channel (the page went away) loses the output; the shell runs on.
            if (!text.empty()) channel->send_text(output_type, output_key, std::move(text), closed);
        }
    } catch (...) {
        // Nothing may escape a plain thread; the output simply ends.
    }
}

void terminal_exit_waiter(ExitWaiterStart start)
{
    try {
        auto leader = platform::SessionLeader::spawn(start.command, start.child_side.get());
        start.child_side.reset();
        if (!leader) {
            start.started.send(std::unexpected(leader.error()));
            return;
        }
        auto killer = leader->killer();
        if (!killer) {
            start.started.send(std::unexpected(killer.error()));
            return;
        }
        start.started.send(std::move(*killer));
        auto end = leader->wait_exit();
        start.channel->send(exit_event(exit_code(end)));
        start.channel.reset();
        start.swept.wait(runtime::CancellationToken());
        leader->reap();
    } catch (...) {
        // The leader, if started, is killed and collected on the way out.
    }
}

} // namespace lv::terminal
