#pragma once
// Children started under a supervisor of their own: a small process forked from ours that starts
// the child, stays the ancestor of everything the child starts (it is their subreaper, so even
// processes that leave the child's session stay within reach), reports the child's end, and ends
// the child's whole tree when told to, when it is asked to stop, or when this process ends in any
// way, a crash or SIGKILL included.

#include "platform/unique_fd.hpp"

#include <array>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace lv::platform {

struct ExitStatus {
    std::optional<int> code; // the exit code when the process exited
    std::optional<int> signal; // the signal that ended it otherwise
};

// What the child is started with; the descriptors stay the caller's.
struct LaunchPlan {
    std::string program; // an absolute path
    std::vector<std::string> arguments; // from the program name on
    std::vector<std::string> environment; // NAME=value entries
    std::array<int, 3> streams { -1, -1, -1 }; // become standard input, output and error; -1 is the null device
    int controlling_terminal = -1; // made the controlling terminal of the child's new session
    int folder_fd = -1; // a folder handle to start in; wins over `folder`
    std::optional<std::string> folder;
};

// Ends the tree of one supervised child from any thread, and waits (bounded) until it is gone.
class TreeEnder {
public:
    TreeEnder(UniqueFd control, UniqueFd report)
        : control_(std::move(control))
        , report_(std::move(report))
    {
    }
    void end() const;

private:
    UniqueFd control_;
    UniqueFd report_; // never read: only its hang-up, when the supervisor has ended, is waited for
};

class SupervisedChild {
public:
    // The child runs in a session of its own with signal dispositions and mask at their defaults
    // and no descriptor of ours beyond its standard streams. Fails with the error of exec when the
    // program could not be started.
    static std::expected<SupervisedChild, std::error_code> start(const LaunchPlan& plan);

    SupervisedChild(SupervisedChild&& other) noexcept;
    SupervisedChild& operator=(SupervisedChild&& other) noexcept;
    SupervisedChild(const SupervisedChild&) = delete;
    // A child still running has its tree ended first. What an ended child left running stays
    // under its supervisor until it ends by itself or this process ends.
    ~SupervisedChild();

    // The child's process id, for reading only: it is reaped by the supervisor, so never signal it.
    pid_t pid() const { return child_; }

    // Readable when the supervisor has something to report; then call take_reports.
    int report_fd() const { return report_.get(); }
    // Reads the supervisor's reports without blocking.
    void take_reports();
    // The child's end, once reported.
    const std::optional<ExitStatus>& exit_status() const { return exit_; }
    // The supervisor is gone (and reaped); a child whose end was never reported cannot be watched.
    bool supervisor_gone() const { return !report_; }

    // Waits for the child's end, the deadline or `cancel_fd` becoming readable (-1: none).
    // Nothing when the child's end is not known by then.
    std::optional<ExitStatus> wait_exit(
        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt, int cancel_fd = -1);

    // Ends the child and everything it started, and waits until they are all gone (bounded).
    void end_tree();
    // A handle that ends the tree from another thread.
    std::expected<TreeEnder, std::error_code> ender() const;

private:
    SupervisedChild() = default;
    void release();
    // Waits for reports until `done` holds or the deadline passes.
    template <typename Done>
    void wait_reports(Done done, std::optional<std::chrono::steady_clock::time_point> deadline, int cancel_fd);

    pid_t supervisor_ = -1;
    pid_t child_ = -1;
    UniqueFd report_;
    UniqueFd control_;
    std::optional<ExitStatus> exit_;
    bool swept_ = false;
};

// Ends the trees of every supervised child, running or left running, and waits until their
// supervisors are gone or the deadline passes; false when some are still at work. Children started
// afterwards are ended as soon as they start. Called once, as the program exits.
bool end_supervised_children(std::chrono::steady_clock::time_point deadline);

} // namespace lv::platform
