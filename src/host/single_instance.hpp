#pragma once
// One running instance per data folder: a lock file held for the life of the process, and a Unix
// socket on which a later launch asks the running one to bring its window forward.

#include "platform/unique_fd.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace lv::host {

// Held by the running instance.
class InstanceLock {
public:
    InstanceLock(platform::UniqueFd lock, platform::UniqueFd listener)
        : lock_(std::move(lock))
        , listener_(std::move(listener))
    {
    }

    // Readable when a later launch is waiting.
    int listener() const { return listener_.get(); }

    // Takes one waiting connection without blocking. True when it came from a process of this
    // user: the caller then brings its window forward. What the peer sent is read, up to a small
    // bound, and ignored.
    bool answer_one();

private:
    platform::UniqueFd lock_;
    platform::UniqueFd listener_;
};

// The outcome of a claim: the lock, or another instance holding it, or the reason for neither.
struct InstanceClaim {
    std::optional<InstanceLock> lock;
    bool running_elsewhere = false;
    std::string error;
};

// Takes the lock in `data_folder` (created 0700 when missing) and listens on its socket; a
// socket left by a process that died is replaced.
InstanceClaim claim_instance(const std::filesystem::path& data_folder);

// Asks the running instance to show its window; waits at most `timeout` for it to answer.
// False when no instance answered.
bool notify_running_instance(const std::filesystem::path& data_folder, std::chrono::milliseconds timeout);

} // namespace lv::host
