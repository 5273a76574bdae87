/*
 * Starts a child program with piped streams, moves data between it and the caller, and reports how
 * it ended. After spawn, pump_output feeds the input and passes on output until an exit, a cancel,
 * the deadline or a failure; after an exit, collect_output reads what the pipes still hold.
 * run_captured goes through that whole sequence with a cap on the bytes it keeps. The pump itself
 * kills nothing, so after any result but an exit the caller has to end the process tree.
 */
#include "platform/child_process.hpp"

#include "platform/child_environment.hpp"
#include "platform/executable_lookup.hpp"
#include "runtime/task_pool.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lv::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long run_captured waits for output still arriving after the program ended.
constexpr auto captured_tail_wait = std::chrono::seconds(2);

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
    // Close-on-exec keeps these ends out of programs started elsewhere in the process; a stray
    // copy of a write end would keep the reader from seeing the end of the output.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
    return PipePair { UniqueFd(fds[0]), UniqueFd(fds[1]) };
}

void set_nonblocking(int fd, bool on)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return;
    ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

// Writes without letting SIGPIPE reach the process: the signal is blocked for this thread and a
// SIGPIPE raised by this write is consumed before the mask is restored.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size)
{
    sigset_t pipe_only, previous, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    // A SIGPIPE that was pending before this write isn't ours to consume, so it is noted first.
    sigpending(&pending);
    bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
    ssize_t written = ::write(fd, data, size);
    // The signal calls below may change errno, and the callers decide by it whether to try again
    // or give up.
    int saved = errno;
    if (written < 0 && saved == EPIPE && !was_pending) {
        // A zero timeout takes the pending signal without waiting for one.
        timespec zero {};
        while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) { }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return written;
}

int poll_timeout(std::optional<Clock::time_point> until)
{
    if (!until) return -1;
    // Rounded up, so 0.4 ms left becomes a wait of 1 ms; rounding down to 0 would spin until the
    // deadline. A deadline already past gives 0, which looks once without waiting, and the upper
    // bound keeps the value within an int.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// One read into `sink`; the stream is closed at its end or when the read fails.
void read_chunk(UniqueFd& fd, OutputStream stream, std::vector<char>& buffer, const OutputSink& sink)
{
    // EAGAIN and EINTR leave the stream open for the next poll.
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
    // If eventfd failed, the descriptor is -1, which poll skips; the token still shows the cancel
    // at the next wake-up.
    bool fired() const { return token_.is_cancelled(); }

private:
    static void notify(int fd)
    {
        std::uint64_t one = 1;
        if (fd >= 0 && ::write(fd, &one, sizeof one) < 0) {
            // A full counter is as good as a written one: the fd is readable either way.
        }
    }

    // Must stay above callback_: members are built in this order and destroyed in reverse, so the
    // descriptor exists before the callback can write to it and closes only after the callback is
    // gone.
    UniqueFd fd_;
    runtime::CancelCallback callback_;
    runtime::CancellationToken token_;
};

} // namespace

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(const ProcessSpec& spec)
{
    std::string program = spec.program;
    if (program.empty()) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    // Only a bare name is searched for; a name with a slash is used as the path it is.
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

    LaunchPlan plan;
    plan.program = program;
    // The first argument is the name as the caller gave it, not the path the search found.
    plan.arguments = { spec.program };
    plan.arguments.insert(plan.arguments.end(), spec.args.begin(), spec.args.end());
    plan.environment = child_environment(spec.set_env, spec.remove_env);
    // The plan only borrows these descriptors, so the pipe pairs have to live until start returns.
    plan.streams = { in ? in->read.get() : -1, out->write.get(), err->write.get() };
    plan.folder_fd = spec.working_folder_fd;
    plan.folder = spec.working_folder;

    auto process = SupervisedChild::start(plan);
    if (!process) return std::unexpected(process.error());
    ChildProcess child(std::move(*process));
    // Only the parent's ends move into the result. The child's ends close here when the pairs go
    // out of scope, without which the reads would not reach an end after the child has closed its
    // own.
    child.stdout_ = std::move(out->read);
    child.stderr_ = std::move(err->read);
    // This affects the parent's end alone; the program still sees ordinary blocking pipes.
    set_nonblocking(child.stdout_.get(), true);
    set_nonblocking(child.stderr_.get(), true);
    if (in) {
        child.stdin_ = std::move(in->write);
        // Only stored here: pump_output sends it and then closes the pipe.
        child.pending_input_ = spec.input;
    }
    return child;
}

bool ChildProcess::write_stdin(std::string_view data)
{
    if (!stdin_) return false;
    while (!data.empty()) {
        ssize_t written = write_without_sigpipe(stdin_.get(), data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            // Happens once pump_output has made the pipe nonblocking. The wait for room has no
            // time limit.
            if (errno == EAGAIN) {
                pollfd ready { stdin_.get(), POLLOUT, 0 };
                ::poll(&ready, 1, -1);
                continue;
            }
            // Earlier rounds may have delivered part of the data, so false doesn't mean that
            // nothing arrived.
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void ChildProcess::kill_tree()
{
    process_.end_tree();
}

// Reads no output, so a child that fills its pipes blocks and doesn't exit while it is only waited
// for.
std::optional<ExitStatus> ChildProcess::wait(
    const runtime::CancellationToken& token, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    CancelSignal cancel(token);
    return process_.wait_exit(deadline, cancel.fd());
}

PumpResult ChildProcess::pump_output(const OutputSink& sink, const runtime::CancellationToken& token,
    std::optional<std::chrono::steady_clock::time_point> deadline, std::size_t chunk_size)
{
    CancelSignal cancel(token);
    // With an empty buffer read would return 0, which read_chunk takes for the end of the stream.
    std::vector<char> buffer(std::max<std::size_t>(chunk_size, 1));
    // Closing the pipe gives a child that reads its input an end of file at once. From then on
    // write_stdin returns false.
    if (stdin_ && pending_input_.empty()) stdin_.reset();
    // A blocking write of input larger than the pipe could stall here while the child is stuck on
    // its own full output, each waiting for the other.
    if (stdin_) set_nonblocking(stdin_.get(), true);

    for (;;) {
        process_.take_reports();
        // An exit ends the pump even with unread output in the pipes; that is left to
        // collect_output.
        if (const auto& status = process_.exit_status()) return { PumpResult::End::Exited, *status, {} };
        if (process_.supervisor_gone())
            return { PumpResult::End::WaitFailed, std::nullopt, std::make_error_code(std::errc::no_child_process) };

        pollfd fds[5];
        int count = 0;
        // Closed streams are left out, so the positions shift: with stdout and stdin closed,
        // stderr is at 0, the report descriptor at 1 and the cancel at 2. A stream left out keeps
        // -1.
        int out_at = -1, err_at = -1, in_at = -1;
        if (stdout_) out_at = count, fds[count++] = { stdout_.get(), POLLIN, 0 };
        if (stderr_) err_at = count, fds[count++] = { stderr_.get(), POLLIN, 0 };
        if (stdin_) in_at = count, fds[count++] = { stdin_.get(), POLLOUT, 0 };
        fds[count++] = { process_.report_fd(), POLLIN, 0 };
        int cancel_at = count;
        fds[count++] = { cancel.fd(), POLLIN, 0 };

        int ready = ::poll(fds, static_cast<nfds_t>(count), poll_timeout(deadline));
        // After EINTR the revents are still zero from the setup, so the round goes on to the
        // cancel and deadline checks.
        if (ready < 0 && errno != EINTR) return { PumpResult::End::WaitFailed, std::nullopt, last_error() };

        // Tests for any event, not just POLLIN: a hang-up alone has to reach the read that closes
        // the stream, or poll would keep returning at once.
        if (out_at >= 0 && fds[out_at].revents) read_chunk(stdout_, OutputStream::Out, buffer, sink);
        if (err_at >= 0 && fds[err_at].revents) read_chunk(stderr_, OutputStream::Err, buffer, sink);
        if (in_at >= 0 && fds[in_at].revents) {
            ssize_t written = write_without_sigpipe(stdin_.get(), pending_input_.data(), pending_input_.size());
            if (written > 0) pending_input_.erase(0, static_cast<std::size_t>(written));
            // A child that closed its input doesn't end the pump; the rest of the input is dropped
            // and its output is still read.
            if ((written < 0 && errno != EAGAIN && errno != EINTR) || pending_input_.empty()) {
                pending_input_.clear();
                stdin_.reset();
            }
        }
        // Comes before the next look at the reports, so a cancel wins over an exit or a deadline
        // that shows up in the same round.
        if (fds[cancel_at].revents || cancel.fired()) return { PumpResult::End::Cancelled, std::nullopt, {} };
        if (deadline && Clock::now() >= *deadline) {
            // The exit may have been reported during the last wait, so it is looked for once more
            // before the run is called timed out.
            process_.take_reports();
            if (const auto& status = process_.exit_status()) return { PumpResult::End::Exited, *status, {} };
            return { PumpResult::End::TimedOut, std::nullopt, {} };
        }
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
        // Each stream gets its own grace, so 2 s can add up to about 4 s. Both are read in either
        // turn, so the one not waited for doesn't fill up.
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
            // With a grace of 0, poll only tells what is ready, and a busy writer is read for
            // about 50 ms.
            if (Clock::now() >= until + overrun) break;
        }
    }

    // A process that outlived the child may still write; keep its pipe drained rather than closed.
    for (UniqueFd* left : { &stdout_, &stderr_ }) {
        if (!*left) continue;
        auto fd = std::make_shared<UniqueFd>(std::move(*left));
        // Closing the pipe would give that process SIGPIPE or EPIPE on its next write. The task
        // owns the descriptor, throws the data away and ends when the last write end is closed.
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
        // With a cap of 10 and 8 bytes kept, a chunk of 5 adds 2 bytes and sets the flag. Later
        // chunks are still read and dropped, so the child doesn't block on a full pipe.
        std::size_t room = max_bytes > text.size() ? max_bytes - text.size() : 0;
        if (chunk.size() > room) {
            (is_out ? result.out_truncated : result.err_truncated) = true;
            chunk = chunk.substr(0, room);
        }
        text.append(chunk);
    };
    // Counted from after the start, so the time spawn takes isn't part of the limit.
    auto deadline = Clock::now() + limit;
    auto pumped = child->pump_output(sink, token, deadline);
    switch (pumped.end) {
    case PumpResult::End::Exited: {
        // The wait for late output stays within the limit: of 5 s, an exit after 4 s leaves about
        // 1 s per stream, and one after 1 s gets the full 2 s. When nothing is left, it is 0.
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
