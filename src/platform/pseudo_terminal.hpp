#pragma once
// Pseudo-terminals: open one of a given size, start a program on it as the leader of a session of
// its own, read its output, write its input, resize it, and end the whole session.

#include "platform/supervised_child.hpp"
#include "platform/unique_fd.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <utility>
#include <vector>

namespace lv::platform {

struct PtySize {
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

// Both sides of a new pseudo-terminal, close-on-exec. The controller is non-blocking: use the
// read and write functions below, which wait with poll.
struct PtyPair {
    UniqueFd controller; // the program's output is read here and its input written here
    UniqueFd child_side; // becomes the program's controlling terminal and standard streams
};

std::expected<PtyPair, std::error_code> open_pseudo_terminal(PtySize size);

// The kernel tells the foreground job of the terminal with SIGWINCH.
std::error_code resize_pseudo_terminal(int controller, PtySize size);

// A duplicate of the descriptor, close-on-exec.
std::expected<UniqueFd, std::error_code> duplicate_fd(int fd);

// A latch the threads of one terminal wait on; once raised it stays raised.
class StopSignal {
public:
    static std::expected<StopSignal, std::error_code> create();

    void raise() const;
    bool raised() const;
    int fd() const { return fd_.get(); }

private:
    explicit StopSignal(UniqueFd fd)
        : fd_(std::move(fd))
    {
    }
    UniqueFd fd_;
};

// Reads what the program printed, at most the buffer's size. 0 when the output has ended (no
// process holds the child side any more), the read failed, or `stop` was raised.
std::size_t read_output(int controller, std::span<char> buffer, const StopSignal& stop);

// Writes every byte to the program's input, waiting while the terminal's input buffer is full.
// Bytes nobody can read any more (every holder of the child side is gone) are dropped.
// std::errc::operation_canceled when `stop` was raised before all bytes went in.
std::error_code write_input(int controller, std::string_view bytes, const StopSignal& stop);

struct PtyCommand {
    std::string program; // an absolute path, or a name looked up in the absolute PATH folders
    std::vector<std::string> args; // after the program name
    std::vector<std::pair<std::string, std::string>> set_env; // added to or replacing the inherited ones
    std::string working_folder;
};

struct SessionExit {
    std::optional<int> code; // the exit code when the program exited
    std::optional<int> signal; // the signal that ended it otherwise
};

// Ends a session: its leader and everything it started, also processes that started sessions
// of their own; returns once they are gone (bounded).
class SessionKiller {
public:
    explicit SessionKiller(TreeEnder ender)
        : ender_(std::move(ender))
    {
    }
    void kill() const { ender_.end(); }

private:
    TreeEnder ender_;
};

// A program started on a pseudo-terminal as the leader of a new session, under a supervisor
// (platform/supervised_child.hpp), so that nothing of the session outlives this process.
class SessionLeader {
public:
    // Starts the program with `child_side` as its controlling terminal and standard streams, in
    // the working folder, with signal dispositions and mask at their defaults and no other
    // descriptor inherited.
    static std::expected<SessionLeader, std::error_code> spawn(const PtyCommand& command, int child_side);

    SessionLeader(SessionLeader&& other) noexcept = default;
    SessionLeader& operator=(SessionLeader&&) = delete;
    SessionLeader(const SessionLeader&) = delete;
    // A leader still running is killed with its whole session.
    ~SessionLeader() = default;

    pid_t pid() const { return process_.pid(); }
    std::expected<SessionKiller, std::error_code> killer() const;

    // Blocks until the leader has ended. nullopt when it could not be watched.
    std::optional<SessionExit> wait_exit();
    // After the session was told to end: waits (bounded) until everything of it is gone.
    void reap();

private:
    explicit SessionLeader(SupervisedChild process)
        : process_(std::move(process))
    {
    }

    SupervisedChild process_;
};

} // namespace lv::platform
