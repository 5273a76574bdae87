#include "platform/child_process.hpp"

#include "platform/child_environment.hpp"
#include "platform/executable_lookup.hpp"
#include "platform/process_table.hpp"
#include "runtime/task_pool.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lv::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long run_captured waits for output still arriving after the program ended.
constexpr auto captured_tail_wait = std::chrono::seconds(2);
// Rounds of the freeze-then-scan walk of kill_tree; each round catches children forked meanwhile.
constexpr int kill_scan_rounds = 16;
// Poll step where the kernel offers no pidfd.
constexpr auto pidless_poll_step = std::chrono::milliseconds(5);

std::error_code last_error()
{
    return { errno, std::system_category() };
}

struct PipePair {
    UniqueFd read;
    UniqueFd write;
};

std::expected<PipePair, std::error_code> make_pipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
    return PipePair { UniqueFd(fds[0]), UniqueFd(fds[1]) };
}

void set_nonblocking(int fd, bool on)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return;
    ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

ino_t inode_of(int fd)
{
    struct stat info { };
    return ::fstat(fd, &info) == 0 ? info.st_ino : 0;
}

// Writes without letting SIGPIPE reach the process: the signal is blocked for this thread and a
// SIGPIPE raised by this write is consumed before the mask is restored.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size)
{
    sigset_t pipe_only, previous, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
    ssize_t written = ::write(fd, data, size);
    int saved = errno;
    if (written < 0 && saved == EPIPE && !was_pending) {
        timespec zero {};
        while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) { }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return written;
}

ExitStatus decode_status(int status)
{
    ExitStatus out;
    if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
    return out;
}

int poll_timeout(std::optional<Clock::time_point> until)
{
    if (!until) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// One read into `sink`; the stream is closed at its end or when the read fails.
void read_chunk(UniqueFd& fd, OutputStream stream, std::vector<char>& buffer, const OutputSink& sink)
{
    ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got > 0)
        sink(stream, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    else if (got == 0 || (errno != EAGAIN && errno != EINTR))
        fd.reset();
}

// An eventfd that becomes readable when the token fires.
class CancelSignal {
public:
    explicit CancelSignal(const runtime::CancellationToken& token)
        : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        , callback_(token, [fd = fd_.get()] { notify(fd); })
        , token_(token)
    {
    }
    int fd() const { return fd_.get(); }
    bool fired() const { return token_.is_cancelled(); }

private:
    static void notify(int fd)
    {
        std::uint64_t one = 1;
        if (fd >= 0 && ::write(fd, &one, sizeof one) < 0) {
            // A full counter is as good as a written one: the fd is readable either way.
        }
    }

    UniqueFd fd_;
    runtime::CancelCallback callback_;
    runtime::CancellationToken token_;
};

bool holds_pipe(pid_t pid, const std::vector<ino_t>& inodes)
{
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return false;
    bool found = false;
    char target[64];
    while (dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        ssize_t length = ::readlinkat(::dirfd(listing), entry->d_name, target, sizeof target - 1);
        if (length <= 6) continue;
        target[length] = '\0';
        if (std::strncmp(target, "pipe:[", 6) != 0) continue;
        auto inode = static_cast<ino_t>(std::strtoull(target + 6, nullptr, 10));
        if (std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) {
            found = true;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

// The child, everything in its session or group, every process still holding its output pipes,
// and every descendant of those.
std::set<pid_t> process_tree(pid_t root, const std::vector<ino_t>& pipe_inodes)
{
    pid_t self = ::getpid();
    uid_t me = ::geteuid();
    auto processes = list_processes();
    auto ended = [](const ProcessEntry& entry) { return entry.state == 'Z' || entry.state == 'X'; };
    std::set<pid_t> tree { root };
    for (const auto& entry : processes) {
        if (entry.pid == self || entry.pid == 1 || ended(entry)) continue;
        if (entry.session == root || entry.group == root) tree.insert(entry.pid);
    }
    if (!pipe_inodes.empty()) {
        for (const auto& entry : processes) {
            if (entry.pid == self || entry.pid == 1 || ended(entry) || tree.contains(entry.pid)) continue;
            if (me != 0 && entry.owner != me) continue;
            if (holds_pipe(entry.pid, pipe_inodes)) tree.insert(entry.pid);
        }
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& entry : processes) {
            if (entry.pid == self || ended(entry) || tree.contains(entry.pid)) continue;
            if (tree.contains(entry.parent)) grew = tree.insert(entry.pid).second || grew;
        }
    }
    return tree;
}

} // namespace

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(const ProcessSpec& spec)
{
    std::string program = spec.program;
    if (program.empty()) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    if (program.find('/') == std::string::npos) {
        auto found = find_executable(program);
        if (!found) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
        program = *found;
    }

    auto out = make_pipe();
    if (!out) return std::unexpected(out.error());
    auto err = make_pipe();
    if (!err) return std::unexpected(err.error());
    std::optional<PipePair> in;
    if (spec.stdin_pipe) {
        auto made = make_pipe();
        if (!made) return std::unexpected(made.error());
        in = std::move(*made);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    struct Cleanup {
        posix_spawn_file_actions_t* actions;
        posix_spawnattr_t* attributes;
        ~Cleanup()
        {
            posix_spawn_file_actions_destroy(actions);
            posix_spawnattr_destroy(attributes);
        }
    } cleanup { &actions, &attributes };

    // A new session: no controlling terminal (a prompt on /dev/tty fails at once) and a group to kill.
    // Signal state is reset because ignored dispositions and blocked masks survive exec.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);

    if (in)
        posix_spawn_file_actions_adddup2(&actions, in->read.get(), 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out->write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err->write.get(), 2);
    if (spec.working_folder_fd >= 0)
        posix_spawn_file_actions_addfchdir_np(&actions, spec.working_folder_fd);
    else if (spec.working_folder)
        posix_spawn_file_actions_addchdir_np(&actions, spec.working_folder->c_str());
    // Nothing of ours beyond the three standard streams reaches the child, CLOEXEC or not.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<std::string> argument_texts { spec.program };
    argument_texts.insert(argument_texts.end(), spec.args.begin(), spec.args.end());
    auto environment_texts = child_environment(spec.set_env, spec.remove_env);
    auto argv = exec_array(argument_texts);
    auto envp = exec_array(environment_texts);

    pid_t pid = -1;
    int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    if (failed != 0) return std::unexpected(std::error_code(failed, std::system_category()));

    ChildProcess child;
    child.pid_ = pid;
    child.pidfd_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    child.stdout_ = std::move(out->read);
    child.stderr_ = std::move(err->read);
    child.pipe_inodes_ = { inode_of(child.stdout_.get()), inode_of(child.stderr_.get()) };
    set_nonblocking(child.stdout_.get(), true);
    set_nonblocking(child.stderr_.get(), true);
    if (in) {
        child.stdin_ = std::move(in->write);
        child.pending_input_ = spec.input;
    }
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1))
    , reaped_(std::exchange(other.reaped_, false))
    , stdin_(std::move(other.stdin_))
    , stdout_(std::move(other.stdout_))
    , stderr_(std::move(other.stderr_))
    , pidfd_(std::move(other.pidfd_))
    , pipe_inodes_(std::move(other.pipe_inodes_))
    , pending_input_(std::move(other.pending_input_))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this == &other) return *this;
    if (pid_ > 0 && !reaped_) {
        kill_tree();
        reap_blocking();
    }
    pid_ = std::exchange(other.pid_, -1);
    reaped_ = std::exchange(other.reaped_, false);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
    pidfd_ = std::move(other.pidfd_);
    pipe_inodes_ = std::move(other.pipe_inodes_);
    pending_input_ = std::move(other.pending_input_);
    return *this;
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && !reaped_) {
        kill_tree();
        reap_blocking();
    }
}

bool ChildProcess::write_stdin(std::string_view data)
{
    if (!stdin_) return false;
    while (!data.empty()) {
        ssize_t written = write_without_sigpipe(stdin_.get(), data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd ready { stdin_.get(), POLLOUT, 0 };
                ::poll(&ready, 1, -1);
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void ChildProcess::kill_tree()
{
    if (pid_ <= 0 || reaped_) return;
    // Freeze first, so that nothing found can fork behind the walk; then scan again for what was
    // forked meanwhile, until a scan finds nothing new.
    std::set<pid_t> frozen;
    for (int round = 0; round < kill_scan_rounds; ++round) {
        bool found_new = false;
        for (pid_t pid : process_tree(pid_, pipe_inodes_)) {
            if (frozen.insert(pid).second) {
                ::kill(pid, SIGSTOP);
                found_new = true;
            }
        }
        if (!found_new) break;
    }
    for (pid_t pid : frozen)
        ::kill(pid, SIGKILL);
    ::killpg(pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
}

std::expected<ExitStatus, std::error_code> ChildProcess::reap_blocking()
{
    if (pid_ <= 0 || reaped_) return std::unexpected(std::make_error_code(std::errc::no_child_process));
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) { }
    auto error = last_error();
    reaped_ = true;
    pidfd_.reset();
    if (done != pid_) return std::unexpected(error);
    return decode_status(status);
}

std::expected<std::optional<ExitStatus>, std::error_code> ChildProcess::reap_if_ended()
{
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
        reaped_ = true;
        return decode_status(status);
    }
    if (done < 0 && errno != EINTR) return std::unexpected(last_error());
    return std::nullopt;
}

std::optional<ExitStatus> ChildProcess::wait(
    const runtime::CancellationToken& token, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    if (pid_ <= 0 || reaped_) return std::nullopt;
    CancelSignal cancel(token);
    for (;;) {
        if (!pidfd_) {
            auto reaped = reap_if_ended();
            if (!reaped) return std::nullopt;
            if (*reaped) return **reaped;
            if (cancel.fired() || (deadline && Clock::now() >= *deadline)) return std::nullopt;
            std::this_thread::sleep_for(pidless_poll_step);
            continue;
        }
        pollfd fds[2] = { { pidfd_.get(), POLLIN, 0 }, { cancel.fd(), POLLIN, 0 } };
        int ready = ::poll(fds, 2, poll_timeout(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (fds[0].revents) {
            auto status = reap_blocking();
            if (!status) return std::nullopt;
            return *status;
        }
        if (cancel.fired()) return std::nullopt;
        if (deadline && Clock::now() >= *deadline) return std::nullopt;
    }
}

PumpResult ChildProcess::pump_output(const OutputSink& sink, const runtime::CancellationToken& token,
    std::optional<std::chrono::steady_clock::time_point> deadline, std::size_t chunk_size)
{
    if (pid_ <= 0 || reaped_)
        return { PumpResult::End::WaitFailed, std::nullopt, std::make_error_code(std::errc::no_child_process) };
    CancelSignal cancel(token);
    std::vector<char> buffer(std::max<std::size_t>(chunk_size, 1));
    if (stdin_ && pending_input_.empty()) stdin_.reset();
    if (stdin_) set_nonblocking(stdin_.get(), true);

    for (;;) {
        pollfd fds[5];
        int count = 0;
        int out_at = -1, err_at = -1, in_at = -1, pid_at = -1;
        if (stdout_) out_at = count, fds[count++] = { stdout_.get(), POLLIN, 0 };
        if (stderr_) err_at = count, fds[count++] = { stderr_.get(), POLLIN, 0 };
        if (stdin_) in_at = count, fds[count++] = { stdin_.get(), POLLOUT, 0 };
        if (pidfd_) pid_at = count, fds[count++] = { pidfd_.get(), POLLIN, 0 };
        int cancel_at = count;
        fds[count++] = { cancel.fd(), POLLIN, 0 };

        int timeout = poll_timeout(deadline);
        if (!pidfd_) {
            auto step = static_cast<int>(pidless_poll_step.count());
            timeout = timeout < 0 ? step : std::min(timeout, step);
        }
        int ready = ::poll(fds, static_cast<nfds_t>(count), timeout);
        if (ready < 0 && errno != EINTR) return { PumpResult::End::WaitFailed, std::nullopt, last_error() };

        if (out_at >= 0 && fds[out_at].revents) read_chunk(stdout_, OutputStream::Out, buffer, sink);
        if (err_at >= 0 && fds[err_at].revents) read_chunk(stderr_, OutputStream::Err, buffer, sink);
        if (in_at >= 0 && fds[in_at].revents) {
            ssize_t written = write_without_sigpipe(stdin_.get(), pending_input_.data(), pending_input_.size());
            if (written > 0) pending_input_.erase(0, static_cast<std::size_t>(written));
            if ((written < 0 && errno != EAGAIN && errno != EINTR) || pending_input_.empty()) {
                pending_input_.clear();
                stdin_.reset();
            }
        }
        if (fds[cancel_at].revents || cancel.fired()) return { PumpResult::End::Cancelled, std::nullopt, {} };

        bool ended = pid_at >= 0 && fds[pid_at].revents;
        if (!pidfd_) {
            auto reaped = reap_if_ended();
            if (!reaped) return { PumpResult::End::WaitFailed, std::nullopt, reaped.error() };
            if (*reaped) return { PumpResult::End::Exited, **reaped, {} };
        }
        if (ended) {
            auto status = reap_blocking();
            if (!status) return { PumpResult::End::WaitFailed, std::nullopt, status.error() };
            return { PumpResult::End::Exited, *status, {} };
        }
        if (deadline && Clock::now() >= *deadline) return { PumpResult::End::TimedOut, std::nullopt, {} };
    }
}

void ChildProcess::collect_output(
    const OutputSink& sink, std::chrono::milliseconds grace_per_stream, std::size_t chunk_size)
{
    std::vector<char> buffer(std::max<std::size_t>(chunk_size, 1));
    // Output already in a pipe is read even when the wait is over; a writer that never stops is cut
    // off shortly after.
    constexpr auto overrun = std::chrono::milliseconds(50);

    for (UniqueFd* waited : { &stdout_, &stderr_ }) {
        auto until = Clock::now() + grace_per_stream;
        while (*waited) {
            pollfd fds[2];
            UniqueFd* owners[2];
            OutputStream streams[2];
            nfds_t count = 0;
            if (stdout_)
                owners[count] = &stdout_, streams[count] = OutputStream::Out,
                fds[count++] = { stdout_.get(), POLLIN, 0 };
            if (stderr_)
                owners[count] = &stderr_, streams[count] = OutputStream::Err,
                fds[count++] = { stderr_.get(), POLLIN, 0 };
            int ready = ::poll(fds, count, poll_timeout(until));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            for (nfds_t i = 0; i < count; ++i)
                if (fds[i].revents) read_chunk(*owners[i], streams[i], buffer, sink);
            if (Clock::now() >= until + overrun) break;
        }
    }

    // A process that outlived the child may still write; keep its pipe drained rather than closed.
    for (UniqueFd* left : { &stdout_, &stderr_ }) {
        if (!*left) continue;
        auto fd = std::make_shared<UniqueFd>(std::move(*left));
        runtime::spawn([fd] {
            char sink_buffer[8192];
            for (;;) {
                pollfd ready { fd->get(), POLLIN, 0 };
                if (::poll(&ready, 1, -1) < 0 && errno == EINTR) continue;
                ssize_t got = ::read(fd->get(), sink_buffer, sizeof sink_buffer);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
            }
        });
    }
}

std::expected<CapturedOutput, RunFailure> run_captured(const ProcessSpec& spec, const runtime::CancellationToken& token,
    std::chrono::milliseconds limit, std::size_t max_bytes)
{
    auto child = ChildProcess::spawn(spec);
    if (!child) return std::unexpected(RunFailure::NotStarted);
    CapturedOutput result;
    auto sink = [&](OutputStream stream, std::string_view chunk) {
        bool is_out = stream == OutputStream::Out;
        std::string& text = is_out ? result.out : result.err;
        std::size_t room = max_bytes > text.size() ? max_bytes - text.size() : 0;
        if (chunk.size() > room) {
            (is_out ? result.out_truncated : result.err_truncated) = true;
            chunk = chunk.substr(0, room);
        }
        text.append(chunk);
    };
    auto deadline = Clock::now() + limit;
    auto pumped = child->pump_output(sink, token, deadline);
    switch (pumped.end) {
    case PumpResult::End::Exited: {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        child->collect_output(sink,
            std::clamp<std::chrono::milliseconds>(left, std::chrono::milliseconds(0),
                std::chrono::duration_cast<std::chrono::milliseconds>(captured_tail_wait)));
        result.status = *pumped.status;
        return result;
    }
    case PumpResult::End::Cancelled:
        child->kill_tree();
        return std::unexpected(RunFailure::Cancelled);
    case PumpResult::End::TimedOut:
    case PumpResult::End::WaitFailed:
        // A child that cannot be watched is treated as one that ran too long: it is killed.
        child->kill_tree();
        return std::unexpected(RunFailure::TimedOut);
    }
    return std::unexpected(RunFailure::TimedOut);
}

} // namespace lv::platform
