/*
 * Hands a single value from one thread to another through a OneShotState that both ends share and
 * its mutex guards. The sender either stores the value and sets sender_closed under one lock, or
 * sets the flag alone when it goes away. The receiver waits for that flag and then looks whether a
 * value is there.
 */
#pragma once
// One-shot slots: one value sent once; the receiver sees the sender closing without a value.

#include "runtime/cancellation.hpp"

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace lv::runtime {

enum class WaitError {
    Closed, // the sender went away without sending
    Cancelled, // the token was cancelled
    TimedOut, // the deadline passed
};

namespace detail {
template <class T> struct OneShotState {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::optional<T> value;
    // Set by a successful send as well as by closing, so it means that nothing more will come, not
    // that nothing came.
    bool sender_closed = false;
    bool receiver_closed = false;
};
} // namespace detail

template <class T> class OneShotSender {
public:
    explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state)
        : state_(std::move(state))
    {
    }
    OneShotSender(OneShotSender&&) noexcept = default;
    OneShotSender& operator=(OneShotSender&& other) noexcept
    {
        // Closes the slot held until now, so that its receiver wakes instead of waiting for a
        // sender that is gone.
        close();
        state_ = std::move(other.state_);
        return *this;
    }
    ~OneShotSender() { close(); }

    // False when the receiver is gone or a value was already sent.
    bool send(T value)
    {
        if (!state_) return false;
        std::unique_lock lock(state_->mutex);
        // After a first send sender_closed is true, so a second one returns false and leaves the
        // first value untouched.
        if (state_->receiver_closed || state_->sender_closed) return false;
        state_->value = std::move(value);
        state_->sender_closed = true;
        state_->changed.notify_all();
        return true;
    }

private:
    void close()
    {
        // A moved-from sender has no state and nothing to close. After a send, closing sets the
        // same flag again and leaves the value for the receiver.
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        state_->sender_closed = true;
        state_->changed.notify_all();
        // Unlocked before the reset, because dropping the last reference destroys the mutex, which
        // must not be locked then.
        lock.unlock();
        state_.reset();
    }

    std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T> class OneShotReceiver {
public:
    using Clock = std::chrono::steady_clock;

    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state)
        : state_(std::move(state))
    {
    }
    OneShotReceiver(OneShotReceiver&&) noexcept = default;
    OneShotReceiver& operator=(OneShotReceiver&&) noexcept = default;
    ~OneShotReceiver()
    {
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        state_->receiver_closed = true;
    }

    // Waits for the value. A value already sent wins over a cancelled token.
    std::expected<T, WaitError> wait(
        const CancellationToken& token, std::optional<Clock::time_point> deadline = std::nullopt)
    {
        std::unique_lock lock(state_->mutex);
        auto stop = token.stop_token();
        // Tests the flag and not the value, so a sender that closes without sending also ends the
        // wait.
        auto ready = [&] { return state_->sender_closed; };
        if (deadline)
            state_->changed.wait_until(lock, stop, *deadline, ready);
        else
            state_->changed.wait(lock, stop, ready);
        // The outcome is read from the state, not from what the wait returned, and the order
        // decides ties: a value first, then Closed, then Cancelled, and TimedOut when none of
        // these holds.
        if (state_->value) {
            T value = std::move(*state_->value);
            // A moved-from optional still counts as full; without the reset a second wait would
            // return the emptied value instead of Closed.
            state_->value.reset();
            return value;
        }
        if (state_->sender_closed) return std::unexpected(WaitError::Closed);
        if (stop.stop_requested()) return std::unexpected(WaitError::Cancelled);
        return std::unexpected(WaitError::TimedOut);
    }

private:
    std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T> std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot()
{
    auto state = std::make_shared<detail::OneShotState<T>>();
    return { OneShotSender<T>(state), OneShotReceiver<T>(state) };
}

} // namespace lv::runtime
