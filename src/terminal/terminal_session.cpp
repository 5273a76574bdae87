/*
 * Opens a shell on a pseudo-terminal and ties its lifetime to a session object. spawn_terminal
 * starts a detached exit waiter, which launches the shell and answers with its killer, then a
 * detached reader that forwards output to the channel. The session keeps the controlling
 * descriptor, while the reader and the input each own a duplicate. The stop signal, the `closed`
 * token and the `swept` sender link the session to those threads, and the destructor uses them in
 * a fixed order.
 */
#include "terminal/terminal_session.hpp"

#include "runtime/cancellation.hpp"
#include "terminal/terminal_threads.hpp"
#include "util/try.hpp"

#include <system_error>
#include <thread>

namespace lv::terminal {

namespace {

// AppError::message() returns Validation text unchanged, so the user reads these sentences exactly
// as written here.
constexpr const char* size_message = "The terminal is too small or too large.";
constexpr const char* start_message = "The terminal could not start. Try again.";
constexpr const char* resize_message = "The terminal could not be resized.";

AppError could_not_start()
{
    return AppError::validation(start_message);
}

} // namespace

AppResult<void> check_terminal_size(std::uint16_t cols, std::uint16_t rows)
{
    // Both bounds are inclusive: 2 by 2 and 1000 by 500 pass, while 1 or 1001 columns fail.
    if (cols < smallest_terminal_side || cols > widest_terminal || rows < smallest_terminal_side
        || rows > tallest_terminal)
        return std::unexpected(AppError::validation(size_message));
    return {};
}

// Members are initialised in the order the class declares them, so `writer_` copies `end.stop`
// before `end` is moved into `end_`. Declaring `end_` ahead of `writer_` would leave the input
// with a null stop signal.
TerminalSession::TerminalSession(platform::UniqueFd master, platform::UniqueFd writer, platform::SessionKiller killer,
    TerminalEnd end, runtime::OneShotSender<std::monostate> swept)
    : master_(std::move(master))
    , writer_(std::make_shared<TerminalInput>(std::move(writer), end.stop))
    , killer_(std::move(killer))
    , end_(std::move(end))
    , swept_(std::move(swept))
{
}

TerminalSession::~TerminalSession()
{
    // Stopped first, so a write waiting on the console answers that the terminal closed rather
    // than seeing the hang-up the kill causes.
    end_.stop->raise();
    // Before the kill, so the exit it causes is not dropped with the output.
    end_.closed.cancel();
    // The session holds the channel only weakly, so it may be gone by now and there is then no
    // queued text to drop.
    if (auto channel = end_.channel.lock()) channel->drop_text();
    if (auto killer = killer_.lock()) (*killer)->kill();
    swept_.reset();
    if (auto master = master_.lock()) (*master)->reset();
    writer_.reset();
}

AppResult<void> TerminalSession::resize(std::uint16_t cols, std::uint16_t rows)
{
    // The guard lives until the return, so the descriptor cannot be reset through `master_` while
    // the resize uses it.
    auto master = TRY(master_.lock());
    TRY_VOID(check_terminal_size(cols, rows));
    if (platform::resize_pseudo_terminal(master->get(), { cols, rows }))
        return std::unexpected(AppError::validation(resize_message));
    return {};
}

AppResult<std::shared_ptr<TerminalSession>> spawn_terminal(
    const ShellCommand& command, std::uint16_t cols, std::uint16_t rows, std::shared_ptr<host::Channel> channel)
{
    TRY_VOID(check_terminal_size(cols, rows));
    auto stop_signal = platform::StopSignal::create();
    if (!stop_signal) return std::unexpected(could_not_start());
    auto stop = std::make_shared<const platform::StopSignal>(std::move(*stop_signal));
    auto console = platform::open_pseudo_terminal({ cols, rows });
    if (!console) return std::unexpected(could_not_start());
    // Separate duplicates let the reader thread and the input close their descriptors
    // independently of the session's own.
    auto output = platform::duplicate_fd(console->controller.get());
    auto input = platform::duplicate_fd(console->controller.get());
    if (!output || !input) return std::unexpected(could_not_start());

    // `started` carries the killer or the spawn error back from the waiter. Nothing is ever sent
    // on `swept`: dropping its sender is the message.
    auto [started_sender, started] = runtime::make_oneshot<std::expected<platform::SessionKiller, std::error_code>>();
    auto [swept, swept_receiver] = runtime::make_oneshot<std::monostate>();
    try {
        std::thread(terminal_exit_waiter,
            ExitWaiterStart { command, std::move(console->child_side), std::move(started_sender), channel,
                std::move(swept_receiver) })
            .detach();
    } catch (const std::system_error&) {
        return std::unexpected(AppError::state_unavailable());
    }
    // Nobody else holds this token, so the wait ends only through the waiter's side. The outer
    // check covers a waiter that gave no answer, the inner one a shell that did not start.
    auto killer = started.wait(runtime::CancellationToken());
    if (!killer) return std::unexpected(AppError::state_unavailable());
    if (!*killer) return std::unexpected(could_not_start());

    // The reader gets a copy and the session the original, which is how a cancel in the destructor
    // reaches the reader's wait for room.
    runtime::CancellationToken closed;
    try {
        std::thread(terminal_reader_thread, std::move(*output), channel, stop, closed).detach();
    } catch (const std::system_error&) {
        // The shell already runs but no session will exist to end it, so it has to be killed here.
        stop->raise();
        (*killer)->kill();
        return std::unexpected(AppError::state_unavailable()); // dropping `swept` lets the shell be collected
    }
    return std::make_shared<TerminalSession>(std::move(console->controller), std::move(*input), std::move(**killer),
        TerminalEnd { std::move(stop), std::move(closed), channel }, std::move(swept));
}

AppResult<void> write_terminal(TerminalInput& input, std::string_view bytes)
{
    // Held for the whole write, so two writes to one terminal cannot mix their bytes.
    auto stream = TRY(input.stream.lock());
    if (bytes.empty()) return {};
    std::error_code error = platform::write_input(stream->get(), bytes, *input.stop);
    // The raised stop signal surfaces as this code, which separates a closed session from a real
    // I/O failure.
    if (error == std::errc::operation_canceled) return std::unexpected(AppError::validation(terminal_closed_message));
    if (error) return std::unexpected(AppError::file_system(error));
    return {};
}

} // namespace lv::terminal
