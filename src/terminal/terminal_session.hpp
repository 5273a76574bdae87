#pragma once
// One running shell on a pseudo-terminal, shared by reference count; dropping the last reference kills the shell.

#include "host/channel.hpp"
#include "platform/pseudo_terminal.hpp"
#include "runtime/cancellation.hpp"
#include "runtime/guarded.hpp"
#include "runtime/oneshot.hpp"
#include "terminal/terminal_shells.hpp"
#include "util/app_error.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

namespace lv::terminal {

inline constexpr std::uint16_t smallest_terminal_side = 2;
inline constexpr std::uint16_t widest_terminal = 1000;
inline constexpr std::uint16_t tallest_terminal = 500;

inline constexpr const char* terminal_closed_message = "This terminal has closed. Open a new one.";

// The console's input. A write holds it, not the session, so closing the session is never held
// up by a paste the shell does not read: the stop signal wakes the write.
struct TerminalInput {
    TerminalInput(platform::UniqueFd fd, std::shared_ptr<const platform::StopSignal> stop_signal)
        : stream(std::move(fd))
        , stop(std::move(stop_signal))
    {
    }
    runtime::Guarded<platform::UniqueFd> stream;
    std::shared_ptr<const platform::StopSignal> stop;
};

// What a closed session tells its threads: the stop signal ends their waits on the console,
// `closed` the reader's wait for room in the channel, whose output not yet handed to the page is
// dropped (the page asked to close the terminal). The exit message still goes out.
struct TerminalEnd {
    std::shared_ptr<const platform::StopSignal> stop;
    runtime::CancellationToken closed;
    std::weak_ptr<host::Channel> channel;
};

class TerminalSession {
public:
    TerminalSession(platform::UniqueFd master, platform::UniqueFd writer, platform::SessionKiller killer,
        TerminalEnd end, runtime::OneShotSender<std::monostate> swept);
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;
    // Kills the shell's whole session (background jobs too), wakes its reader and any write
    // waiting on it, drops its output the page has not been handed, then closes the console.
    ~TerminalSession();

    std::shared_ptr<TerminalInput> input() const { return writer_; }

    // Checks the size first: "The terminal is too small or too large.".
    AppResult<void> resize(std::uint16_t cols, std::uint16_t rows);

private:
    runtime::Guarded<platform::UniqueFd> master_;
    std::shared_ptr<TerminalInput> writer_;
    runtime::Guarded<platform::SessionKiller> killer_;
    TerminalEnd end_;
    std::optional<runtime::OneShotSender<std::monostate>> swept_;
};

// 2 to 1000 columns and 2 to 500 rows, else Validation "The terminal is too small or too large.".
AppResult<void> check_terminal_size(std::uint16_t cols, std::uint16_t rows);

// Starts the shell on a new console of that size, with its output reader and exit waiter
// sending on `channel`. Runs on a blocking thread.
AppResult<std::shared_ptr<TerminalSession>> spawn_terminal(
    const ShellCommand& command, std::uint16_t cols, std::uint16_t rows, std::shared_ptr<host::Channel> channel);

// Writes every byte to the shell's input. A session closed meanwhile answers the closed message.
AppResult<void> write_terminal(TerminalInput& input, std::string_view bytes);

} // namespace lv::terminal
