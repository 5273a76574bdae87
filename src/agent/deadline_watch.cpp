/*
 * Runs a task that sleeps until the deadline or the owner's dismissal, whichever comes first, and
 * cancels the token only at the deadline.
 */
#include "agent/deadline_watch.hpp"

#include "runtime/task_pool.hpp"

#include <condition_variable>
#include <mutex>

namespace lv::agent {

// Shared with the task, which may still be waking up after the watch is destroyed.
struct DeadlineWatch::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool dismissed = false;
    bool fired = false;
};

DeadlineWatch::DeadlineWatch(runtime::CancellationToken token, Clock::time_point deadline)
    : state_(std::make_shared<State>())
{
    runtime::spawn([state = state_, token = std::move(token), deadline] {
        std::unique_lock lock(state->mutex);
        // True means dismissed, even when the deadline has passed as well.
        if (state->changed.wait_until(lock, deadline, [&] { return state->dismissed; })) return;
        // Cancelled under the lock, so the owner's dismissal either comes first or sees the cancel done.
        state->fired = true;
        token.cancel();
    });
}

DeadlineWatch::~DeadlineWatch()
{
    std::lock_guard lock(state_->mutex);
    state_->dismissed = true;
    state_->changed.notify_all();
}

bool DeadlineWatch::fired() const
{
    std::lock_guard lock(state_->mutex);
    return state_->fired;
}

} // namespace lv::agent
