#include "platform/supervised_child.hpp"

#include "platform/child_environment.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lv::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long ending a tree may take before the caller goes on; the supervisor keeps at it.
constexpr auto tree_end_wait = std::chrono::seconds(10);

std::error_code last_error()
{
    return { errno, std::system_category() };
}

// A close-on-exec descriptor numbered 3 or above, so that placing standard streams never lands on it.
int above_standard_streams(int fd)
{
    if (fd < 0 || fd > 2) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

bool make_pipe(int (&ends)[2])
{
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    ends[0] = above_standard_streams(ends[0]);
    ends[1] = above_standard_streams(ends[1]);
    if (ends[0] >= 0 && ends[1] >= 0) return true;
    if (ends[0] >= 0) ::close(ends[0]);
    if (ends[1] >= 0) ::close(ends[1]);
    return false;
}

void set_nonblocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int poll_timeout(std::optional<Clock::time_point> until)
{
    if (!until) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

ExitStatus decode_status(int status)
{
    ExitStatus out;
    if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
    return out;
}

void reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
}

// ---- The tie to this process's life ----------------------------------------------------------
//
// Every supervisor holds the read end of the lifeline, whose write end only this process holds:
// when this process ends, however it ends, the kernel closes it and every supervisor sees the end
// of the pipe. Every supervisor also holds the write end of `done`, so this process can wait at
// exit until all of them have finished. The tie is the process's own life, so it is one per
// process, made on first use.

struct LifeTie {
    std::mutex lock;
    int lifeline_read = -1;
    int lifeline_write = -1;
    int done_read = -1;
    int done_write = -1;
    // Supervisors whose handle was dropped while they still guard what their child left running;
    // collected when they end.
    std::vector<pid_t> released;

    LifeTie()
    {
        int lifeline[2], done[2];
        if (make_pipe(lifeline)) lifeline_read = lifeline[0], lifeline_write = lifeline[1];
        if (make_pipe(done)) done_read = done[0], done_write = done[1];
    }

    // Under the lock.
    void collect_released()
    {
        std::erase_if(released, [](pid_t pid) {
            int status = 0;
            pid_t done = ::waitpid(pid, &status, WNOHANG);
            return done == pid || (done < 0 && errno == ECHILD);
        });
    }
};

LifeTie& life_tie()
{
    static LifeTie tie;
    return tie;
}

// ---- Reports of a supervisor -----------------------------------------------------------------

enum class Report : std::int32_t {
    Started = 1, // value: the child's process id
    Exited = 2, // value: the child's wait status
    Swept = 3, // the tree is gone; the supervisor ends next
};

struct ReportRecord {
    Report kind;
    std::int32_t value;
};
static_assert(sizeof(ReportRecord) == 8, "records are written whole, well under PIPE_BUF");

constexpr char end_tree_order = 'K';

// The order goes over a socket, so that a supervisor already gone raises no SIGPIPE here.
void send_end_order(int control)
{
    while (::send(control, &end_tree_order, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) { }
}

// ---- In the forked processes: async-signal-safe calls only, no allocation ------------------

// Everything the supervisor and the child need, prepared before fork.
struct Prepared {
    const char* program;
    char* const* argv;
    char* const* envp;
    int streams[3];
    int terminal;
    int folder_fd;
    const char* folder;
    // The supervisor's ends.
    int lifeline;
    int control;
    int report;
    int done;
    int exec_error;
};

void send_report(int fd, Report kind, std::int32_t value)
{
    ReportRecord record { kind, value };
    while (::write(fd, &record, sizeof record) < 0 && errno == EINTR) { }
}

[[noreturn]] void exec_failed(int error_pipe)
{
    int error = errno;
    while (::write(error_pipe, &error, sizeof error) < 0 && errno == EINTR) { }
    ::_exit(127);
}

[[noreturn]] void launch(const Prepared& plan, pid_t supervisor)
{
    // Ignored dispositions would survive exec; handlers are reset by exec itself.
    struct sigaction defaults { };
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &defaults, nullptr);
    if (::setsid() < 0) exec_failed(plan.exec_error);
    if (plan.terminal >= 0 && ::ioctl(plan.terminal, TIOCSCTTY, 0) < 0) exec_failed(plan.exec_error);
    // The supervisor's own standard streams are the null device already.
    for (int stream = 0; stream <= 2; ++stream)
        if (plan.streams[stream] >= 0 && ::dup2(plan.streams[stream], stream) < 0) exec_failed(plan.exec_error);
    // Should the supervisor be killed alone, the child goes with it.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) < 0) exec_failed(plan.exec_error);
    if (::getppid() != supervisor) ::_exit(127);
    if (plan.folder_fd >= 0) {
        if (::fchdir(plan.folder_fd) < 0) exec_failed(plan.exec_error);
    } else if (plan.folder && ::chdir(plan.folder) < 0) {
        exec_failed(plan.exec_error);
    }
    // Nothing of ours beyond the three standard streams reaches the program, CLOEXEC or not.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) < 0) {
        for (int fd = 3; fd < 65536; ++fd)
            if (fd != plan.exec_error) ::close(fd);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.program, plan.argv, plan.envp);
    exec_failed(plan.exec_error);
}

// Closes every descriptor from 3 up but those in `keep` (sorted, -1 entries first).
void close_all_but(int* keep, int count)
{
    std::sort(keep, keep + count);
    unsigned from = 3;
    for (int i = 0; i < count; ++i) {
        if (keep[i] < static_cast<int>(from)) continue;
        if (static_cast<unsigned>(keep[i]) > from) ::close_range(from, static_cast<unsigned>(keep[i]) - 1, 0);
        from = static_cast<unsigned>(keep[i]) + 1;
    }
    ::close_range(from, ~0U, 0);
}

// Parses the decimal numbers of `text` (separated by anything else), carrying a number cut at the
// end of one read into the next; calls `each` for every complete one.
template <typename Each> void parse_numbers(const char* text, long length, long& partial, bool last, Each each)
{
    for (long i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            partial = partial * 10 + (c - '0');
        } else if (partial > 0) {
            each(static_cast<pid_t>(partial));
            partial = 0;
        }
    }
    if (last && partial > 0) each(static_cast<pid_t>(partial));
}

// Writes "<prefix><pid><suffix>" into `path`, which has room for any of them.
void proc_path(char (&path)[64], const char* prefix, pid_t pid, const char* suffix)
{
    int at = 0;
    for (; *prefix; ++prefix)
        path[at++] = *prefix;
    char digits[16];
    int n = 0;
    for (pid_t rest = pid; rest > 0 && n < 15; rest /= 10)
        digits[n++] = static_cast<char>('0' + rest % 10);
    while (n > 0)
        path[at++] = digits[--n];
    for (; *suffix; ++suffix)
        path[at++] = *suffix;
    path[at] = '\0';
}

// The parent of a process as /proc/<pid>/stat gives it; 0 when unreadable.
pid_t parent_of(pid_t pid)
{
    char path[64];
    proc_path(path, "/proc/", pid, "/stat");
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[512];
    long got = ::read(fd, text, sizeof text);
    ::close(fd);
    if (got <= 0) return 0;
    // "pid (name) state ppid ...": the name may hold anything, so read after its last ')'.
    long close_paren = -1;
    for (long i = 0; i < got; ++i)
        if (text[i] == ')') close_paren = i;
    if (close_paren < 0 || close_paren + 4 >= got) return 0;
    long parent = 0;
    for (long i = close_paren + 4; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
        parent = parent * 10 + (text[i] - '0');
    return static_cast<pid_t>(parent);
}

// SIGKILL to every child of this process; the number of children found.
int kill_children(pid_t self)
{
    int found = 0;
    auto kill_one = [&](pid_t pid) {
        ::kill(pid, SIGKILL);
        ++found;
    };
    // Our children are never reaped behind our back, so their ids cannot be taken by others.
    char path[64];
    proc_path(path, "/proc/self/task/", self, "/children");
    char buffer[4096];
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        long partial = 0;
        for (;;) {
            long got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            parse_numbers(buffer, got > 0 ? got : 0, partial, got <= 0, kill_one);
            if (got <= 0) break;
        }
        ::close(fd);
        return found;
    }
    // Kernels without the children list: every process's parent, from the process table.
    int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return 0;
    for (;;) {
        long got = ::syscall(SYS_getdents64, proc, buffer, sizeof buffer);
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
            unsigned short length;
            __builtin_memcpy(&length, buffer + at + 16, sizeof length);
            const char* name = buffer + at + 19;
            long pid = 0;
            for (; *name >= '0' && *name <= '9'; ++name)
                pid = pid * 10 + (*name - '0');
            if (*name == '\0' && pid > 0 && parent_of(static_cast<pid_t>(pid)) == self)
                kill_one(static_cast<pid_t>(pid));
            at += length;
        }
    }
    ::close(proc);
    return found;
}

// Kills every process under this one and collects each, depth after depth: as a subreaper, the
// children of a killed process become ours before it can be collected.
void sweep(pid_t self, pid_t child, bool& child_reported, int report)
{
    for (;;) {
        kill_children(self);
        int status = 0;
        pid_t done = ::waitpid(-1, &status, 0);
        if (done < 0) {
            if (errno == EINTR) continue;
            break; // ECHILD: nothing is left
        }
        for (; done > 0; done = ::waitpid(-1, &status, WNOHANG)) {
            if (done == child && !child_reported) {
                child_reported = true;
                send_report(report, Report::Exited, status);
            }
        }
    }
}

[[noreturn]] void supervise(const Prepared& plan)
{
    ::setsid();
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::prctl(PR_SET_NAME, "lumavell-guard");
    // An ignored SIGCHLD would make children reap themselves; every signal is blocked already.
    struct sigaction defaults { };
    defaults.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &defaults, nullptr);
    sigset_t watched;
    sigemptyset(&watched);
    for (int signal : { SIGCHLD, SIGTERM, SIGHUP, SIGINT, SIGQUIT })
        sigaddset(&watched, signal);
    int signals = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
    int null_device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int stream = 0; stream <= 2 && null_device >= 0; ++stream)
        ::dup2(null_device, stream);

    pid_t self = ::getpid();
    pid_t child = ::fork();
    if (child == 0) launch(plan, self);
    if (child < 0) exec_failed(plan.exec_error);
    send_report(plan.report, Report::Started, child);

    int keep[] = { plan.lifeline, plan.control, plan.report, plan.done, signals };
    close_all_but(keep, sizeof keep / sizeof keep[0]);

    bool child_reported = false;
    int control = plan.control;
    bool ending = false;
    while (!ending) {
        pollfd fds[3] = { { plan.lifeline, POLLIN, 0 }, { signals, POLLIN, 0 }, { control, POLLIN, 0 } };
        if (::poll(fds, 3, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents) {
            signalfd_siginfo info[8];
            long got;
            while ((got = ::read(signals, info, sizeof info)) > 0)
                for (long i = 0; i < got / static_cast<long>(sizeof info[0]); ++i)
                    if (info[i].ssi_signo != SIGCHLD) ending = true;
        }
        int status = 0;
        pid_t done;
        while ((done = ::waitpid(-1, &status, WNOHANG)) > 0) {
            if (done == child && !child_reported) {
                child_reported = true;
                send_report(plan.report, Report::Exited, status);
            }
        }
        // No child at all: the command has ended and left nothing running.
        if (done < 0 && errno == ECHILD) ::_exit(0);
        char byte = 0;
        // The lifeline carries no data: readable means this process has ended.
        if (fds[0].revents) ending = true;
        if (fds[2].revents) {
            long got = ::read(control, &byte, 1);
            if (got == 1 && byte == end_tree_order) ending = true;
            // The handle was dropped: keep guarding what is left until it ends or we are told.
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) control = -1;
        }
    }
    sweep(self, child, child_reported, plan.report);
    send_report(plan.report, Report::Swept, 0);
    ::_exit(0);
}

} // namespace

// ---- This process's side ---------------------------------------------------------------------

void TreeEnder::end() const
{
    send_end_order(control_.get());
    // With no events asked for, poll reports only the hang-up, whatever data waits unread.
    auto until = Clock::now() + tree_end_wait;
    for (;;) {
        pollfd ended { report_.get(), 0, 0 };
        int ready = ::poll(&ended, 1, poll_timeout(until));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (ended.revents & (POLLHUP | POLLERR | POLLNVAL))) return;
    }
}

std::expected<SupervisedChild, std::error_code> SupervisedChild::start(const LaunchPlan& plan)
{
    std::vector<std::string> arguments = plan.arguments;
    std::vector<std::string> environment = plan.environment;
    auto argv = exec_array(arguments);
    auto envp = exec_array(environment);

    // The child's descriptors must not sit where the standard streams go.
    std::vector<UniqueFd> moved;
    auto placed = [&](int fd) -> int {
        if (fd < 0 || fd > 2) return fd;
        int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        moved.emplace_back(copy);
        return copy;
    };
    Prepared prepared {};
    prepared.program = plan.program.c_str();
    prepared.argv = argv.data();
    prepared.envp = envp.data();
    for (int i = 0; i < 3; ++i)
        prepared.streams[i] = placed(plan.streams[static_cast<std::size_t>(i)]);
    prepared.terminal = placed(plan.controlling_terminal);
    prepared.folder_fd = placed(plan.folder_fd);
    prepared.folder = plan.folder ? plan.folder->c_str() : nullptr;

    int control[2], report[2], exec_error[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) return std::unexpected(last_error());
    control[0] = above_standard_streams(control[0]);
    control[1] = above_standard_streams(control[1]);
    UniqueFd control_read(control[0]), control_write(control[1]);
    if (!make_pipe(report)) return std::unexpected(last_error());
    UniqueFd report_read(report[0]), report_write(report[1]);
    if (!make_pipe(exec_error)) return std::unexpected(last_error());
    UniqueFd error_read(exec_error[0]), error_write(exec_error[1]);
    prepared.control = control_read.get();
    prepared.report = report_write.get();
    prepared.exec_error = error_write.get();

    LifeTie& tie = life_tie();
    pid_t supervisor;
    {
        std::lock_guard hold(tie.lock);
        tie.collect_released();
        prepared.lifeline = tie.lifeline_read;
        prepared.done = tie.done_write;
        // With every signal blocked, no handler of ours runs in the forked processes.
        sigset_t all, previous;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        supervisor = ::fork();
        if (supervisor == 0) supervise(prepared);
        int fork_error = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        if (supervisor < 0) return std::unexpected(std::error_code(fork_error, std::system_category()));
    }
    control_read.reset();
    report_write.reset();
    error_write.reset();
    moved.clear();

    SupervisedChild started;
    started.supervisor_ = supervisor;
    started.report_ = std::move(report_read);
    started.control_ = std::move(control_write);

    ReportRecord first {};
    ssize_t got;
    while ((got = ::read(started.report_.get(), &first, sizeof first)) < 0 && errno == EINTR) { }
    int child_error = 0;
    ssize_t error_got;
    // Ends at exec (the pipe closes) or with the reason exec failed.
    while ((error_got = ::read(error_read.get(), &child_error, sizeof child_error)) < 0 && errno == EINTR) { }
    if (got != sizeof first || first.kind != Report::Started || error_got == sizeof child_error) {
        // The supervisor collects the failed child and ends by itself.
        started.report_.reset();
        started.control_.reset();
        reap(supervisor);
        started.supervisor_ = -1;
        int error = error_got == sizeof child_error ? child_error : ECHILD;
        return std::unexpected(std::error_code(error, std::system_category()));
    }
    started.child_ = first.value;
    set_nonblocking(started.report_.get());
    return started;
}

SupervisedChild::SupervisedChild(SupervisedChild&& other) noexcept
    : supervisor_(std::exchange(other.supervisor_, -1))
    , child_(std::exchange(other.child_, -1))
    , report_(std::move(other.report_))
    , control_(std::move(other.control_))
    , exit_(std::exchange(other.exit_, std::nullopt))
    , swept_(std::exchange(other.swept_, false))
{
}

SupervisedChild& SupervisedChild::operator=(SupervisedChild&& other) noexcept
{
    if (this == &other) return *this;
    release();
    supervisor_ = std::exchange(other.supervisor_, -1);
    child_ = std::exchange(other.child_, -1);
    report_ = std::move(other.report_);
    control_ = std::move(other.control_);
    exit_ = std::exchange(other.exit_, std::nullopt);
    swept_ = std::exchange(other.swept_, false);
    return *this;
}

SupervisedChild::~SupervisedChild()
{
    release();
}

void SupervisedChild::release()
{
    if (supervisor_ < 0) return;
    take_reports();
    if (!exit_ && report_) end_tree();
    if (report_) {
        // The supervisor stays with what the child left running; it is collected when it ends.
        LifeTie& tie = life_tie();
        std::lock_guard hold(tie.lock);
        tie.released.push_back(supervisor_);
        tie.collect_released();
    }
    control_.reset();
    report_.reset();
    supervisor_ = -1;
}

void SupervisedChild::take_reports()
{
    while (report_) {
        ReportRecord records[16];
        ssize_t got = ::read(report_.get(), records, sizeof records);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return;
        if (got <= 0) {
            // The supervisor has ended: collect it.
            report_.reset();
            control_.reset();
            reap(supervisor_);
            supervisor_ = -1;
            return;
        }
        for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof records[0]); ++i) {
            if (records[i].kind == Report::Exited && !exit_) exit_ = decode_status(records[i].value);
            if (records[i].kind == Report::Swept) swept_ = true;
        }
    }
}

template <typename Done>
void SupervisedChild::wait_reports(Done done, std::optional<Clock::time_point> deadline, int cancel_fd)
{
    take_reports();
    while (report_ && !done()) {
        pollfd fds[2] = { { report_.get(), POLLIN, 0 }, { cancel_fd, POLLIN, 0 } };
        int ready = ::poll(fds, 2, poll_timeout(deadline));
        if (ready < 0 && errno != EINTR) return;
        if (fds[0].revents) take_reports();
        if (fds[1].revents) return;
        if (deadline && Clock::now() >= *deadline) return;
    }
}

std::optional<ExitStatus> SupervisedChild::wait_exit(std::optional<Clock::time_point> deadline, int cancel_fd)
{
    wait_reports([this] { return exit_.has_value(); }, deadline, cancel_fd);
    return exit_;
}

void SupervisedChild::end_tree()
{
    if (!report_) return;
    if (control_) send_end_order(control_.get());
    wait_reports([this] { return swept_; }, Clock::now() + tree_end_wait, -1);
    // After its sweep the supervisor ends; collect it.
    if (swept_) wait_reports([] { return false; }, Clock::now() + tree_end_wait, -1);
}

std::expected<TreeEnder, std::error_code> SupervisedChild::ender() const
{
    if (!control_ || !report_) return std::unexpected(std::make_error_code(std::errc::no_child_process));
    UniqueFd control(::fcntl(control_.get(), F_DUPFD_CLOEXEC, 3));
    UniqueFd report(::fcntl(report_.get(), F_DUPFD_CLOEXEC, 3));
    if (!control || !report) return std::unexpected(last_error());
    return TreeEnder(std::move(control), std::move(report));
}

bool end_supervised_children(Clock::time_point deadline)
{
    LifeTie& tie = life_tie();
    int done_read;
    {
        std::lock_guard hold(tie.lock);
        if (tie.lifeline_write >= 0) ::close(std::exchange(tie.lifeline_write, -1));
        if (tie.done_write >= 0) ::close(std::exchange(tie.done_write, -1));
        done_read = tie.done_read;
    }
    bool all_gone = done_read < 0;
    while (!all_gone) {
        pollfd ready { done_read, POLLIN, 0 };
        int got = ::poll(&ready, 1, poll_timeout(deadline));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        char byte;
        // Nobody writes to it: readable means every holder has closed it.
        all_gone = ::read(done_read, &byte, 1) <= 0;
    }
    std::lock_guard hold(tie.lock);
    tie.collect_released();
    return all_gone;
}

} // namespace lv::platform
