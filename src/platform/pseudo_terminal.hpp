#pragma once
// Pseudo-terminals: open one of a given size, start a program on it as the leader of a session of
// its own, read its output, write its input, resize it, and end the whole session.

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

// Ends a session at once: its leader, every process of the session, and every descendant of
// those, also descendants that started sessions of their own. Never waits for them.
class SessionKiller {
public:
    SessionKiller(pid_t leader, UniqueFd leader_handle)
        : leader_(leader)
        , leader_handle_(std::move(leader_handle))
    {
    }
    void kill() const;

private:
    pid_t leader_;
    UniqueFd leader_handle_; // a pidfd: signals never reach a process that took over a reused id
};

// A program started on a pseudo-terminal as the leader of a new session.
class SessionLeader {
public:
    // Starts the program with `child_side` as its controlling terminal and standard streams, in
    // the working folder, with signal dispositions and mask at their defaults and no other
    // descriptor inherited. The program is killed if the calling thread ends, so that it never
    // outlives a crashed backend: call this on a thread that lives until reap().
    static std::expected<SessionLeader, std::error_code> spawn(const PtyCommand& command, int child_side);

    SessionLeader(SessionLeader&& other) noexcept;
    SessionLeader& operator=(SessionLeader&&) = delete;
    SessionLeader(const SessionLeader&) = delete;
    // A leader not yet reaped is killed and reaped.
    ~SessionLeader();

    pid_t pid() const { return pid_; }
    std::expected<SessionKiller, std::error_code> killer() const;

    // Blocks until the leader has ended. It stays unreaped, so its id (the session's id) cannot be
    // taken by an unrelated process before the session has been swept. nullopt when waiting failed.
    std::optional<SessionExit> wait_exit();
    // Collects the ended leader.
    void reap();

private:
    SessionLeader(pid_t pid, UniqueFd handle)
        : pid_(pid)
        , handle_(std::move(handle))
    {
    }

    pid_t pid_ = -1;
    UniqueFd handle_;
    bool reaped_ = false;
};

} // namespace lv::platform
