#include "platform/pseudo_terminal.hpp"

#include "platform/child_environment.hpp"
#include "platform/executable_lookup.hpp"
#include "platform/process_table.hpp"
#include "platform/shell_lookup.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace lv::platform {

namespace {

std::error_code last_error()
{
    return std::error_code(errno, std::generic_category());
}

// Through the system calls: glibc 2.36's <sys/pidfd.h> cannot be used from C++.
int open_pidfd(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool signal_through(int pidfd, int signal)
{
    return syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

bool kill_through(int pidfd)
{
    return signal_through(pidfd, SIGKILL);
}

// A descriptor numbered 3 or above, so that placing the standard streams in a child never lands on it.
std::expected<UniqueFd, std::error_code> above_standard_streams(UniqueFd fd)
{
    if (fd.get() > 2) return fd;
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

// ---- Session sweep -------------------------------------------------------------------------

// The leader, the processes of its session, and every descendant of any of them.
std::set<pid_t> session_family(pid_t leader, const std::vector<ProcessEntry>& processes)
{
    std::set<pid_t> family { leader };
    for (const auto& entry : processes)
        if (entry.session == leader) family.insert(entry.pid);
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& entry : processes)
            if (!family.contains(entry.pid) && family.contains(entry.parent) && family.insert(entry.pid).second)
                grew = true;
    }
    return family;
}

// Signals `pid` through a pidfd after checking, through that pidfd's process, that it still
// belongs to the family; a process that took over a freed id is left alone.
bool kill_member(pid_t pid, pid_t leader, const std::set<pid_t>& family)
{
    UniqueFd handle(open_pidfd(pid));
    if (!handle) return false;
    auto entry = read_process(pid);
    if (!entry || entry->state == 'Z') return false;
    if (entry->session != leader && !family.contains(entry->parent)) return false;
    return kill_through(handle.get());
}

void kill_session(pid_t leader)
{
    // A member may fork while the sweep runs; its child shows up in the next pass.
    constexpr int passes = 8;
    const pid_t self = getpid();
    std::set<pid_t> signalled { leader };
    for (int pass = 0; pass < passes; ++pass) {
        auto processes = list_processes();
        auto family = session_family(leader, processes);
        std::map<pid_t, char> states;
        for (const auto& entry : processes)
            states[entry.pid] = entry.state;
        bool found = false;
        for (pid_t pid : family) {
            if (pid == self || signalled.contains(pid) || states[pid] == 'Z') continue;
            signalled.insert(pid);
            if (kill_member(pid, leader, family)) found = true;
        }
        if (!found) break;
    }
}

// ---- Starting the program ------------------------------------------------------------------

// Everything the child needs, prepared before fork: after it only async-signal-safe calls run.
struct ChildPlan {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* folder;
    int terminal;
    int error_pipe;
    pid_t parent;
};

[[noreturn]] void child_failed(int error_pipe)
{
    int error = errno;
    ssize_t ignored = write(error_pipe, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

[[noreturn]] void start_child(const ChildPlan& plan)
{
    // Ignored signals would stay ignored across exec; handlers are reset by exec itself.
    struct sigaction defaults { };
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP) sigaction(signal, &defaults, nullptr);
    if (setsid() < 0) child_failed(plan.error_pipe);
    if (ioctl(plan.terminal, TIOCSCTTY, 0) < 0) child_failed(plan.error_pipe);
    for (int stream = 0; stream <= 2; ++stream)
        if (dup2(plan.terminal, stream) < 0) child_failed(plan.error_pipe);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) < 0) child_failed(plan.error_pipe);
    if (getppid() != plan.parent) _exit(127);
    if (chdir(plan.folder) < 0) child_failed(plan.error_pipe);
    // Every other descriptor, the pseudo-terminals of other sessions among them, closes at exec.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) < 0) {
        for (int fd = 3; fd < 65536; ++fd)
            if (fd != plan.error_pipe) close(fd);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(plan.program, plan.argv, plan.envp);
    child_failed(plan.error_pipe);
}

std::expected<std::string, std::error_code> resolve_program(const std::string& program)
{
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
    UniqueFd controller(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!controller) return std::unexpected(last_error());
    if (grantpt(controller.get()) != 0 || unlockpt(controller.get()) != 0) return std::unexpected(last_error());
    char name[128];
    if (int error = ptsname_r(controller.get(), name, sizeof name); error != 0)
        return std::unexpected(std::error_code(error, std::generic_category()));
    UniqueFd child_side(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!child_side) return std::unexpected(last_error());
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
    ssize_t ignored = write(fd_.get(), &one, sizeof one);
    (void)ignored;
}

bool StopSignal::raised() const
{
    pollfd fd { fd_.get(), POLLIN, 0 };
    return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

std::size_t read_output(int controller, std::span<char> buffer, const StopSignal& stop)
{
    for (;;) {
        pollfd fds[2] = { { controller, POLLIN, 0 }, { stop.fd(), POLLIN, 0 } };
        if (!wait_ready(fds, 2)) return 0;
        if (fds[1].revents) return 0;
        if (fds[0].revents & POLLNVAL) return 0;
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = read(controller, buffer.data(), buffer.size());
        if (n > 0) return static_cast<std::size_t>(n);
        // Linux reports the hang-up of the last child side as EIO.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return 0;
    }
}

std::error_code write_input(int controller, std::string_view bytes, const StopSignal& stop)
{
    while (!bytes.empty()) {
        pollfd fds[2] = { { controller, POLLOUT, 0 }, { stop.fd(), POLLIN, 0 } };
        if (!wait_ready(fds, 2)) return last_error();
        if (fds[1].revents) return std::make_error_code(std::errc::operation_canceled);
        if (fds[0].revents & POLLNVAL) return std::make_error_code(std::errc::bad_file_descriptor);
        // Nobody holds the child side: the input could never be read.
        if (fds[0].revents & POLLHUP) return {};
        if (!(fds[0].revents & (POLLOUT | POLLERR))) continue;
        ssize_t n = write(controller, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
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
    std::vector<std::string> arguments { command.program };
    arguments.insert(arguments.end(), command.args.begin(), command.args.end());
    std::vector<std::string> environment = child_environment(command.set_env);
    std::vector<char*> argv = exec_array(arguments);
    std::vector<char*> envp = exec_array(environment);

    auto terminal = duplicate_fd(child_side);
    if (!terminal) return std::unexpected(terminal.error());
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return std::unexpected(last_error());
    UniqueFd error_read(pipe_ends[0]);
    auto error_write = above_standard_streams(UniqueFd(pipe_ends[1]));
    if (!error_write) return std::unexpected(error_write.error());

    ChildPlan plan { program->c_str(), argv.data(), envp.data(), command.working_folder.c_str(), terminal->get(),
        error_write->get(), getpid() };

    // With every signal blocked, no handler of the backend runs in the child before exec.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = fork();
    if (pid == 0) start_child(plan);
    std::error_code fork_error = pid < 0 ? last_error() : std::error_code();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) return std::unexpected(fork_error);

    UniqueFd handle(open_pidfd(pid));
    std::error_code handle_error = handle ? std::error_code() : last_error();
    error_write->reset();
    terminal->reset();

    int child_error = 0;
    ssize_t n;
    do
        n = read(error_read.get(), &child_error, sizeof child_error);
    while (n < 0 && errno == EINTR);
    if (n == sizeof child_error || !handle) {
        if (handle) kill_through(handle.get());
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        if (n == sizeof child_error) return std::unexpected(std::error_code(child_error, std::generic_category()));
        return std::unexpected(handle_error);
    }
    return SessionLeader(pid, std::move(handle));
}

SessionLeader::SessionLeader(SessionLeader&& other) noexcept
    : pid_(std::exchange(other.pid_, -1))
    , handle_(std::move(other.handle_))
    , reaped_(std::exchange(other.reaped_, true))
{
}

SessionLeader::~SessionLeader()
{
    if (pid_ < 0 || reaped_) return;
    kill_through(handle_.get());
    reap();
}

std::expected<SessionKiller, std::error_code> SessionLeader::killer() const
{
    auto handle = duplicate_fd(handle_.get());
    if (!handle) return std::unexpected(handle.error());
    return SessionKiller(pid_, std::move(*handle));
}

std::optional<SessionExit> SessionLeader::wait_exit()
{
    siginfo_t info {};
    for (;;) {
        if (waitid(P_PIDFD, static_cast<id_t>(handle_.get()), &info, WEXITED | WNOWAIT) == 0) break;
        if (errno != EINTR) return std::nullopt;
    }
    SessionExit end;
    if (info.si_code == CLD_EXITED)
        end.code = info.si_status;
    else
        end.signal = info.si_status;
    return end;
}

void SessionLeader::reap()
{
    if (reaped_ || pid_ < 0) return;
    siginfo_t info {};
    while (waitid(P_PIDFD, static_cast<id_t>(handle_.get()), &info, WEXITED) != 0 && errno == EINTR) { }
    reaped_ = true;
}

void SessionKiller::kill() const
{
    // Stopped, the leader starts nothing new, and its children keep it as their parent (and so
    // stay findable) until the sweep has signalled them.
    if (leader_handle_) signal_through(leader_handle_.get(), SIGSTOP);
    kill_session(leader_);
    if (leader_handle_) kill_through(leader_handle_.get());
}

} // namespace lv::platform
