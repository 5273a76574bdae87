#pragma once
// Cancellation tokens: a shared stop flag with child tokens, callbacks and cancellable waits.

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace lv::runtime {

class CancellationToken {
public:
    using Clock = std::chrono::steady_clock;

    // A new token, not cancelled, with no parent.
    CancellationToken();

    void cancel() const;
    bool is_cancelled() const;

    // A token cancelled whenever this one is; cancelling the child leaves this one alone.
    CancellationToken child() const;

    std::stop_token stop_token() const;

    // Blocks until the token is cancelled or the deadline passes; true when cancelled.
    bool wait_until(Clock::time_point deadline) const;
    bool wait_for(Clock::duration duration) const { return wait_until(Clock::now() + duration); }

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Runs a callback when the token is cancelled (at once if it already is). Destroying the
// registration removes the callback; it never runs after the destructor returns.
class CancelCallback {
public:
    CancelCallback(const CancellationToken& token, std::function<void()> callback);
    CancelCallback(const CancelCallback&) = delete;
    CancelCallback& operator=(const CancelCallback&) = delete;

private:
    std::stop_callback<std::function<void()>> callback_;
};

} // namespace lv::runtime
