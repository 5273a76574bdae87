#pragma once
// The two plain threads of a terminal: one forwards the console's output, one starts the shell
// and reports its end.

#include "host/channel.hpp"
#include "platform/pseudo_terminal.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/oneshot.hpp"

#include <expected>
#include <memory>
#include <system_error>
#include <variant>

namespace lv::terminal {

inline constexpr std::size_t terminal_read_buffer_size = 16384;

// Sends each read as "output" text until the output ends or the stop signal is raised. Reads
// only while the channel has room, so a shell prints no faster than the page takes its output;
// `closed` ends a wait for room.
void terminal_reader_thread(platform::UniqueFd output, std::shared_ptr<host::Channel> channel,
    std::shared_ptr<const platform::StopSignal> stop, runtime::CancellationToken closed);

struct ExitWaiterStart {
    platform::PtyCommand command;
    platform::UniqueFd child_side;
    runtime::OneShotSender<std::expected<platform::SessionKiller, std::error_code>> started;
    std::shared_ptr<host::Channel> channel;
    // Closed by the session once its whole session was killed: only then may the shell be collected.
    runtime::OneShotReceiver<std::monostate> swept;
};

// Starts the shell (so that it is tied to this thread, which lives as long as the shell) and
// answers its killer or why it did not start; then waits for the shell's end and sends "exit".
// The ended shell is collected only after its session was swept, so that the session's id
// cannot pass to another process while the sweep looks for members.
void terminal_exit_waiter(ExitWaiterStart start);

} // namespace lv::terminal
