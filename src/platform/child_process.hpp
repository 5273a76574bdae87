#pragma once
// Child processes started without a shell, each in a session of its own with no controlling
// terminal. Destroying a ChildProcess kills its whole process tree.

#include "platform/unique_fd.hpp"
#include "runtime/cancellation.hpp"

#include <chrono>
#include <expected>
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
};

struct ExitStatus {
    std::optional<int> code; // the exit code when the process exited
    std::optional<int> signal; // the signal that ended it otherwise
};

class ChildProcess {
public:
    static std::expected<ChildProcess, std::error_code> spawn(const ProcessSpec& spec);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    int stdin_fd() const { return stdin_.get(); }
    int stdout_fd() const { return stdout_.get(); }
    int stderr_fd() const { return stderr_.get(); }
    void close_stdin() { stdin_.reset(); }

    // SIGKILL to the child's process group and to every descendant, also those in sessions of their own.
    void kill_tree();

    // Waits for the child to end. nullopt when the token fires or the deadline passes first.
    std::optional<ExitStatus> wait(const runtime::CancellationToken& token,
        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

private:
    ChildProcess() = default;

    pid_t pid_ = -1;
    bool reaped_ = false;
    UniqueFd stdin_;
    UniqueFd stdout_;
    UniqueFd stderr_;
};

struct CapturedOutput {
    ExitStatus status;
    std::string out;
    std::string err;
};

enum class RunFailure {
    NotStarted, // the program could not be started (not found, no permission)
    Cancelled,
    TimedOut,
};

// Runs a program to its end and captures both output streams, each up to `max_bytes`.
std::expected<CapturedOutput, RunFailure> run_captured(const ProcessSpec& spec, const runtime::CancellationToken& token,
    std::chrono::milliseconds limit, std::size_t max_bytes);

// The first executable file called `name` in the PATH folders; empty and relative entries are skipped.
std::optional<std::string> find_executable(std::string_view name);

} // namespace lv::platform
