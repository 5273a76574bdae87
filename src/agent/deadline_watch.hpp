#pragma once
// Cancels a run's token when its deadline passes, for as long as one wait lasts.

#include "runtime/cancellation.hpp"

#include <chrono>
#include <memory>

namespace lv::agent {

class DeadlineWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Starts watching at once; a deadline already passed fires at once.
    DeadlineWatch(runtime::CancellationToken token, Clock::time_point deadline);
    DeadlineWatch(const DeadlineWatch&) = delete;
    DeadlineWatch& operator=(const DeadlineWatch&) = delete;
    // Stops watching. Once it returns the watch cancels nothing more.
    ~DeadlineWatch();

    // True when the deadline passed while the watch lived and it cancelled the token.
    bool fired() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace lv::agent
