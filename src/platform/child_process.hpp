#pragma once
// Child processes started without a shell, each in a session of its own with no controlling
// terminal, under a supervisor (platform/supervised_child.hpp). Destroying a ChildProcess that was
// not waited for kills its whole process tree.

#include "platform/supervised_child.hpp"
#include "platform/unique_fd.hpp"
#include "runtime/cancellation.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <utility>
#include <vector>

namespace lv::platform {

struct ProcessSpec {
    std::string program; // an absolute path, or a name looked up on PATH
    std::vector<std::string> args; // the arguments after the program name, one per entry
    std::optional<std::string> working_folder;
    std::vector<std::string> remove_env; // inherited variables not passed on
    std::vector<std::pair<std::string, std::string>> set_env;
    bool stdin_pipe = false; // false: standard input is the null device
    // With stdin_pipe: written to standard input by pump_output (and so by run_captured), which then
    // closes it. Leave empty to write stdin_fd() yourself.
    std::string input;
    // A folder handle (O_PATH is enough) to start in; when set it wins over working_folder, so a
    // folder renamed or replaced after it was opened cannot redirect the child.
    int working_folder_fd = -1;
};

enum class OutputStream { Out, Err };

// Receives output chunks in the order the reads complete.
using OutputSink = std::function<void(OutputStream, std::string_view)>;

struct PumpResult {
    enum class End {
        Exited, // the child ended and was reaped; `status` holds how
        TimedOut, // the deadline passed first
        Cancelled, // the token fired first
        WaitFailed, // the child could not be watched; `error` says why
    };
    End end;
    std::optional<ExitStatus> status;
    std::error_code error;
};

class ChildProcess {
public:
    static std::expected<ChildProcess, std::error_code> spawn(const ProcessSpec& spec);

    ChildProcess(ChildProcess&& other) noexcept = default;
    ChildProcess& operator=(ChildProcess&& other) noexcept = default;
    ChildProcess(const ChildProcess&) = delete;

    // For reading only: the supervisor reaps it, so never signal it.
    pid_t pid() const { return process_.pid(); }
    int stdin_fd() const { return stdin_.get(); }
    int stdout_fd() const { return stdout_.get(); }
    int stderr_fd() const { return stderr_.get(); }
    void close_stdin() { stdin_.reset(); }

    // Writes all of `data` to standard input; false when the child closed it (no SIGPIPE is raised).
    bool write_stdin(std::string_view data);

    // Kills the child and every process it started, also those in sessions of their own, and waits
    // (bounded) until they are gone. Also kills what an ended child left running.
    void kill_tree();

    // Waits for the child to end. nullopt when the token fires or the deadline passes first.
    std::optional<ExitStatus> wait(const runtime::CancellationToken& token,
        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

    // Reads standard output and error in reads of at most `chunk_size` bytes, handing every chunk to
    // `sink` in arrival order, until the child ends (it is then reaped), the deadline passes or the
    // token fires. Output written after the end stays for collect_output.
    PumpResult pump_output(const OutputSink& sink, const runtime::CancellationToken& token,
        std::optional<std::chrono::steady_clock::time_point> deadline, std::size_t chunk_size = 8192);

    // After pump_output: waits for each stream still open in turn, standard output first, each for at
    // most `grace_per_stream` from the start of its own wait, while both are read into `sink`. A stream
    // still open after its wait is handed to a pool task that discards it until it ends, so a process
    // that keeps it open is not killed by SIGPIPE. Afterwards both streams are closed here.
    void collect_output(
        const OutputSink& sink, std::chrono::milliseconds grace_per_stream, std::size_t chunk_size = 8192);

private:
    explicit ChildProcess(SupervisedChild process)
        : process_(std::move(process))
    {
    }

    SupervisedChild process_;
    UniqueFd stdin_;
    UniqueFd stdout_;
    UniqueFd stderr_;
    std::string pending_input_;
};

struct CapturedOutput {
    ExitStatus status;
    std::string out;
    std::string err;
    bool out_truncated = false; // more than max_bytes came; the rest was read and dropped
    bool err_truncated = false;
};

enum class RunFailure {
    NotStarted, // the program could not be started (not found, no permission)
    Cancelled,
    TimedOut,
};

// Runs a program to its end and captures both output streams, each up to `max_bytes`. On time-out or
// cancellation the whole tree is killed and reaped before this returns. Output still arriving after
// the program ended (a background process holding the pipes) is waited for at most 2 seconds.
std::expected<CapturedOutput, RunFailure> run_captured(const ProcessSpec& spec, const runtime::CancellationToken& token,
    std::chrono::milliseconds limit, std::size_t max_bytes);

} // namespace lv::platform
