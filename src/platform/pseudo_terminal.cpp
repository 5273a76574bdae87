/*
 * Opens pseudo-terminals, runs a program on the child side as a session leader, and moves bytes
 * through the controller. A caller opens a pair, hands the child side to SessionLeader::spawn,
 * then reads and writes the controller. It must close its own copies of the child side after the
 * spawn, because the hang-up that ends reading comes only when no holder is left. Both transfer
 * loops poll the controller together with a StopSignal, so another thread can wake them. Starting,
 * watching and ending the process tree is left to SupervisedChild.
 */
#include "platform/pseudo_terminal.hpp"

#include "platform/child_environment.hpp"
#include "platform/executable_lookup.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace lv::platform {

namespace {

std::error_code last_error()
{
    // errno must still be that of the failed call, so nothing that may change it can run in
    // between.
    return std::error_code(errno, std::generic_category());
}

// A descriptor numbered 3 or above, so that placing the standard streams in a child never lands on it.
std::expected<UniqueFd, std::error_code> above_standard_streams(UniqueFd fd)
{
    if (fd.get() > 2) return fd;
    // The duplicate shares the open file description, so O_NONBLOCK on the controller carries
    // over. If 3 and 4 are taken, descriptor 1 becomes 5.
    int moved = fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return std::unexpected(last_error());
    return UniqueFd(moved);
}

// Waits until one of the descriptors is ready; false when poll fails for good.
bool wait_ready(pollfd* fds, nfds_t count)
{
    for (;;) {
        int ready = poll(fds, count, -1);
        if (ready > 0) return true;
        // errno is left as poll set it, since write_input reports it after a false result.
        if (ready < 0 && errno != EINTR && errno != EAGAIN) return false;
    }
}

winsize window_size(PtySize size)
{
    winsize ws {};
    ws.ws_col = size.cols;
    ws.ws_row = size.rows;
    return ws;
}

// ---- Starting the program ------------------------------------------------------------------

std::expected<std::string, std::error_code> resolve_program(const std::string& program)
{
    // "bash" is searched for, "/bin/bash" is returned unchecked and "./bash" is refused. An empty
    // name also takes this branch, so front() below has a character to read.
    if (program.find('/') == std::string::npos) {
        auto found = find_executable(program);
        if (!found) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
        return *found;
    }
    // A relative path would depend on the backend's own working folder.
    if (program.front() != '/') return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    return program;
}

} // namespace

// ---- Pseudo-terminal ---------------------------------------------------------------------------

std::expected<PtyPair, std::error_code> open_pseudo_terminal(PtySize size)
{
    // O_NOCTTY keeps the terminal from becoming this process's own controlling terminal.
    UniqueFd controller(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!controller) return std::unexpected(last_error());
    // The child side stays locked until unlockpt, so opening it earlier would fail.
    if (grantpt(controller.get()) != 0 || unlockpt(controller.get()) != 0) return std::unexpected(last_error());
    char name[128];
    if (int error = ptsname_r(controller.get(), name, sizeof name); error != 0)
        return std::unexpected(std::error_code(error, std::generic_category()));
    UniqueFd child_side(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!child_side) return std::unexpected(last_error());
    // Set before any program runs, so its first size query already gets the right answer.
    if (auto error = resize_pseudo_terminal(controller.get(), size)) return std::unexpected(error);
    // Line editing erases whole UTF-8 characters, not single bytes of them.
    termios modes {};
    if (tcgetattr(child_side.get(), &modes) != 0) return std::unexpected(last_error());
    modes.c_iflag |= IUTF8;
    if (tcsetattr(child_side.get(), TCSANOW, &modes) != 0) return std::unexpected(last_error());
    auto moved_controller = above_standard_streams(std::move(controller));
    if (!moved_controller) return std::unexpected(moved_controller.error());
    auto moved_child = above_standard_streams(std::move(child_side));
    if (!moved_child) return std::unexpected(moved_child.error());
    return PtyPair { std::move(*moved_controller), std::move(*moved_child) };
}

std::error_code resize_pseudo_terminal(int controller, PtySize size)
{
    winsize ws = window_size(size);
    if (ioctl(controller, TIOCSWINSZ, &ws) != 0) return last_error();
    return {};
}

std::expected<UniqueFd, std::error_code> duplicate_fd(int fd)
{
    // A duplicate of the child side counts as one more holder and delays the hang-up until it is
    // closed.
    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return std::unexpected(last_error());
    return UniqueFd(copy);
}

std::expected<StopSignal, std::error_code> StopSignal::create()
{
    UniqueFd fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd) return std::unexpected(last_error());
    return StopSignal(std::move(fd));
}

void StopSignal::raise() const
{
    // The counter is never read, so the descriptor stays readable for every waiter.
    std::uint64_t one = 1;
    // On a full counter the non-blocking write fails, but the descriptor is readable by then, so
    // the result does not matter.
    ssize_t ignored = write(fd_.get(), &one, sizeof one);
    (void)ignored;
}

bool StopSignal::raised() const
{
    // The zero timeout makes this a check that never waits; a failed poll counts as not raised.
    pollfd fd { fd_.get(), POLLIN, 0 };
    return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

std::size_t read_output(int controller, std::span<char> buffer, const StopSignal& stop)
{
    for (;;) {
        pollfd fds[2] = { { controller, POLLIN, 0 }, { stop.fd(), POLLIN, 0 } };
        if (!wait_ready(fds, 2)) return 0;
        // Stop is checked before the controller, so output still pending is left unread once it is
        // raised.
        if (fds[1].revents) return 0;
        if (fds[0].revents & POLLNVAL) return 0;
        // A hang-up still leads to a read, because output printed before it may be waiting.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        // The buffer must not be empty: a read of zero bytes would look like the end of the
        // output.
        ssize_t n = read(controller, buffer.data(), buffer.size());
        if (n > 0) return static_cast<std::size_t>(n);
        // Linux reports the hang-up of the last child side as EIO.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return 0;
    }
}

std::error_code write_input(int controller, std::string_view bytes, const StopSignal& stop)
{
    // Empty input succeeds without a look at `stop`.
    while (!bytes.empty()) {
        pollfd fds[2] = { { controller, POLLOUT, 0 }, { stop.fd(), POLLIN, 0 } };
        if (!wait_ready(fds, 2)) return last_error();
        // Bytes written in earlier rounds stay delivered, and the caller is not told how many.
        if (fds[1].revents) return std::make_error_code(std::errc::operation_canceled);
        if (fds[0].revents & POLLNVAL) return std::make_error_code(std::errc::bad_file_descriptor);
        // Nobody holds the child side: the input could never be read.
        if (fds[0].revents & POLLHUP) return {};
        if (!(fds[0].revents & (POLLOUT | POLLERR))) continue;
        ssize_t n = write(controller, bytes.data(), bytes.size());
        if (n > 0) {
            // A write may take only part: after 4000 of 10000 bytes, the loop waits again with the
            // last 6000.
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // The last holder can go between poll and write; this gives the same result as the hang-up
        // seen by poll.
        if (n < 0 && errno == EIO) return {};
        return n < 0 ? last_error() : std::make_error_code(std::errc::io_error);
    }
    return {};
}

// ---- Session leader ----------------------------------------------------------------------------

std::expected<SessionLeader, std::error_code> SessionLeader::spawn(const PtyCommand& command, int child_side)
{
    auto program = resolve_program(command.program);
    if (!program) return std::unexpected(program.error());
    LaunchPlan plan;
    plan.program = *program;
    // The program sees the name as the caller gave it in argv[0], while exec uses the resolved
    // path.
    plan.arguments = { command.program };
    plan.arguments.insert(plan.arguments.end(), command.args.begin(), command.args.end());
    plan.environment = child_environment(command.set_env);
    plan.streams = { child_side, child_side, child_side };
    plan.controlling_terminal = child_side;
    plan.folder = command.working_folder;
    // Returns only after exec has succeeded or failed, so a program that cannot be executed is
    // reported here.
    auto process = SupervisedChild::start(plan);
    if (!process) return std::unexpected(process.error());
    return SessionLeader(std::move(*process));
}

std::expected<SessionKiller, std::error_code> SessionLeader::killer() const
{
    // The ender holds its own duplicates of the descriptors, so another thread can end the session
    // while wait_exit blocks. It fails once the supervisor is known to have ended.
    auto ender = process_.ender();
    if (!ender) return std::unexpected(ender.error());
    return SessionKiller(std::move(*ender));
}

std::optional<SessionExit> SessionLeader::wait_exit()
{
    auto status = process_.wait_exit();
    if (!status) return std::nullopt;
    // Exit code 3 gives code 3 and no signal; death by SIGKILL gives signal 9 and no code.
    return SessionExit { status->code, status->signal };
}

void SessionLeader::reap()
{
    // Sends the end order itself, so whatever still runs is killed even without a SessionKiller.
    // It changes the same state as wait_exit, so the two must not overlap.
    process_.end_tree();
}

} // namespace lv::platform
