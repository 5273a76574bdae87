#pragma once
// The elastic task pool: tasks and blocking work run on plain threads that start on demand.

#include "runtime/cancellation.hpp"
#include "runtime/oneshot.hpp"

#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace lv::runtime {

// Runs the job on an idle pool thread, or on a new one when none is idle. Idle threads retire
// after a while. An exception escaping the job is swallowed after the unwinding ran.
void spawn(std::function<void()> job);

// Number of pool threads now alive (for tests and benchmarks).
std::size_t pool_thread_count();

enum class BlockingError {
    Cancelled, // the token fired before the work finished; the work runs on to its end unobserved
    Failed, // the work ended with an exception
};

// Runs blocking work on the pool and waits for it. A cancelled token ends the wait at once.
template <class F>
auto run_blocking(const CancellationToken& token, F&& work) -> std::expected<std::invoke_result_t<F>, BlockingError>
{
    using R = std::invoke_result_t<F>;
    using Slot = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    auto [sender, receiver] = make_oneshot<Slot>();
    auto shared_sender = std::make_shared<OneShotSender<Slot>>(std::move(sender));
    spawn([shared_sender = std::move(shared_sender), work = std::forward<F>(work)]() mutable {
        if constexpr (std::is_void_v<R>) {
            work();
            shared_sender->send(std::monostate {});
        } else {
            shared_sender->send(work());
        }
    });
    auto result = receiver.wait(token);
    if (!result) {
        if (result.error() == WaitError::Cancelled) return std::unexpected(BlockingError::Cancelled);
        return std::unexpected(BlockingError::Failed);
    }
    if constexpr (std::is_void_v<R>)
        return {};
    else
        return std::move(*result);
}

} // namespace lv::runtime
