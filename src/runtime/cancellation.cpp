/*
 * Builds cancellation on std::stop_source. Copies of a token share one State, so a cancel through
 * one copy is seen by the others. A child has its own source, and a callback registered with the
 * parent's source passes a stop down, never up.
 */
#include "runtime/cancellation.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace lv::runtime {

struct CancellationToken::State {
    std::stop_source source;
    // Keeps the link to the parent for as long as this child lives.
    std::optional<std::stop_callback<std::function<void()>>> parent_link;
};

CancellationToken::CancellationToken()
    : state_(std::make_shared<State>())
{
}

void CancellationToken::cancel() const
{
    state_->source.request_stop();
}

bool CancellationToken::is_cancelled() const
{
    return state_->source.stop_requested();
}

CancellationToken CancellationToken::child() const
{
    CancellationToken child;
    // The callback captures the source and not the State: the State owns the callback, so holding
    // its shared pointer there would keep both alive forever. If the parent is already cancelled,
    // the callback runs inside emplace and the child is returned cancelled.
    std::stop_source child_source = child.state_->source;
    child.state_->parent_link.emplace(
        state_->source.get_token(), std::function<void()>([child_source]() mutable { child_source.request_stop(); }));
    return child;
}

std::stop_token CancellationToken::stop_token() const
{
    return state_->source.get_token();
}

bool CancellationToken::wait_until(Clock::time_point deadline) const
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    auto token = stop_token();
    // The predicate is always false, so a spurious wake does not end the wait. The mutex guards no
    // data; the wait merely needs one.
    wake.wait_until(lock, token, deadline, [] { return false; });
    return token.stop_requested();
}

CancelCallback::CancelCallback(const CancellationToken& token, std::function<void()> callback)
    : callback_(token.stop_token(), std::move(callback))
{
}

} // namespace lv::runtime
