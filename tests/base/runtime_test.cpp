/*
 * Exercises the threading primitives: cancellation tokens, the one-shot channel, the poisoning
 * lock and the task pool. Tokens run through much of it, since they end waits on a channel or on
 * blocking work and also serve the tests as one-time signals between threads. Where the order of
 * threads matters, the tests wait for an observable state, such as a thread blocked on the lock,
 * before they go on.
 */
#include "runtime/cancellation.hpp"
#include "runtime/guarded.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/task_pool.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lv::runtime {
namespace {

using namespace std::chrono_literals;

TEST(CancellationToken, ChildFollowsParentButNotTheOtherWay)
{
    CancellationToken parent;
    auto child = parent.child();
    auto grandchild = child.child();
    // Cancelled from the bottom first, while the parent is still live, to show that cancellation
    // does not climb.
    grandchild.cancel();
    EXPECT_FALSE(child.is_cancelled());
    parent.cancel();
    EXPECT_TRUE(child.is_cancelled());
    EXPECT_TRUE(parent.child().is_cancelled()); // a child of a cancelled token starts cancelled
}

TEST(CancellationToken, CallbackRunsOnCancelAndNotAfterRemoval)
{
    CancellationToken token;
    int calls = 0;
    {
        // Its destructor at the end of this block takes the callback off before the token is
        // cancelled.
        CancelCallback removed(token, [&] { ++calls; });
    }
    CancelCallback kept(token, [&] { ++calls; });
    token.cancel();
    EXPECT_EQ(calls, 1);
}

TEST(CancellationToken, WaitEndsAtOnceWhenCancelledFromAnotherThread)
{
    CancellationToken token;
    std::thread canceller([&] {
        std::this_thread::sleep_for(20ms);
        token.cancel();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(token.wait_for(10s));
    // A wait that missed the cancel would last the full 10s, so the 5s bound tells the two apart
    // with room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    canceller.join();
    CancellationToken idle;
    EXPECT_FALSE(idle.wait_for(10ms));
}

TEST(OneShot, DeliversValueClosedAndCancelled)
{
    CancellationToken token;
    {
        auto [sender, receiver] = make_oneshot<int>();
        EXPECT_TRUE(sender.send(7));
        // The channel takes one value: the second send is refused and the 7 stays.
        EXPECT_FALSE(sender.send(8));
        EXPECT_EQ(receiver.wait(token).value(), 7);
    }
    {
        auto [sender, receiver] = make_oneshot<int>();
        {
            // Moving the sender into this block destroys it unsent, which must end the receiver's
            // wait as Closed rather than leave it blocked.
            auto gone = std::move(sender);
        }
        EXPECT_EQ(receiver.wait(token).error(), WaitError::Closed);
    }
    {
        auto [sender, receiver] = make_oneshot<int>();
        // The sender is still alive here, so only the deadline can end the wait; the same receiver
        // can then wait again.
        EXPECT_EQ(receiver.wait(token, std::chrono::steady_clock::now() + 10ms).error(), WaitError::TimedOut);
        CancellationToken stop;
        stop.cancel();
        EXPECT_EQ(receiver.wait(stop).error(), WaitError::Cancelled);
    }
    {
        auto [sender, receiver] = make_oneshot<int>();
        {
            auto dropped = std::move(receiver);
        }
        EXPECT_FALSE(sender.send(1));
    }
}

TEST(Guarded, UnwindingHolderPoisonsForGood)
{
    Guarded<int> value(1);
    {
        auto guard = value.lock();
        ASSERT_TRUE(guard.has_value());
        **guard = 2;
    }
    EXPECT_FALSE(value.poisoned());
    try {
        // Declared inside the try block so that the guard is destroyed by the unwinding; the
        // normal release above must not poison.
        auto guard = value.lock();
        throw std::runtime_error("fault while holding the lock");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(value.poisoned());
    auto again = value.lock();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), AppError::state_unavailable());
}

// Waits until `threads` threads are blocked on the value's lock.
template <class T> void wait_for_waiters(const Guarded<T>& value, std::size_t threads)
{
    while (value.waiting() < threads)
        std::this_thread::yield();
}

TEST(Guarded, YieldLetsAWaitingThreadGoFirst)
{
    Guarded<std::vector<int>> value;
    auto guard = value.lock().value();
    guard->push_back(1);
    EXPECT_TRUE(guard.yield()); // nobody waits: the lock is kept
    guard->push_back(2);
    std::thread waiter([&] { value.lock().value()->push_back(3); });
    // Without this the yield below could find nobody waiting and keep the lock, and 4 would be
    // pushed before 3.
    wait_for_waiters(value, 1);
    // Returns only once this thread holds the lock again, so the 3 is already in place when 4 is
    // pushed.
    ASSERT_TRUE(guard.yield());
    guard->push_back(4);
    EXPECT_EQ(*guard, (std::vector<int> { 1, 2, 3, 4 }));
    guard.release();
    waiter.join();
    EXPECT_EQ(value.waiting(), 0u);
}

TEST(Guarded, YieldToAHolderThatPoisonsIsStateUnavailable)
{
    Guarded<int> value(0);
    auto guard = value.lock().value();
    std::thread waiter([&] {
        try {
            auto held = value.lock();
            throw std::runtime_error("fault while holding the lock");
        } catch (const std::runtime_error&) {
        }
    });
    wait_for_waiters(value, 1);
    // The waiter gets the lock, throws while holding it and poisons the value, so this thread gets
    // an error instead of its lock back.
    auto yielded = guard.yield();
    waiter.join();
    ASSERT_FALSE(yielded);
    EXPECT_EQ(yielded.error(), AppError::state_unavailable());
    EXPECT_TRUE(value.lock().error() == AppError::state_unavailable()); // the lock was let go
}

TEST(TaskPool, RunsManyJobsConcurrently)
{
    std::atomic<int> running { 0 };
    std::atomic<int> finished { 0 };
    // Used as a latch: the eighth job to start cancels it, which releases the other seven. With
    // fewer than eight threads the jobs would sit out their waits.
    CancellationToken all_started;
    for (int i = 0; i < 8; ++i) {
        spawn([&] {
            if (++running == 8) all_started.cancel();
            all_started.wait_for(10s);
            ++finished;
        });
    }
    EXPECT_TRUE(all_started.wait_for(10s)); // every job was running at once: the pool grew
    // The jobs hold references to these locals, so the test must not return before the last job
    // has counted itself.
    while (finished.load() < 8)
        std::this_thread::sleep_for(1ms);
}

TEST(TaskPool, RunBlockingReturnsValueAndStopsWaitingOnCancel)
{
    CancellationToken token;
    EXPECT_EQ(run_blocking(token, [] { return 41 + 1; }).value(), 42);
    CancellationToken stop;
    // The abandoned work runs on after the wait ends, so it holds what it touches itself; the test
    // waits for its end so that nothing of it outlives the test.
    struct Flags {
        std::atomic<bool> release { false };
        CancellationToken ended;
    };
    auto flags = std::make_shared<Flags>();
    std::thread canceller([&] {
        std::this_thread::sleep_for(20ms);
        stop.cancel();
    });
    auto result = run_blocking(stop, [flags] {
        while (!flags->release.load())
            std::this_thread::sleep_for(1ms);
        // Marks the end of the work, after its last use of the flags.
        flags->ended.cancel();
    });
    EXPECT_EQ(result.error(), BlockingError::Cancelled);
    // Still running, since release is not yet set: the wait was given up, the work was not
    // stopped.
    EXPECT_FALSE(flags->ended.is_cancelled());
    flags->release = true;
    EXPECT_TRUE(flags->ended.wait_for(10s));
    canceller.join();
}

TEST(TaskPool, ThrowingWorkIsReportedAsFailed)
{
    CancellationToken token;
    // The return type is spelled out because a body that only throws would be deduced as void.
    auto result = run_blocking(token, []() -> int { throw std::runtime_error("boom"); });
    EXPECT_EQ(result.error(), BlockingError::Failed);
}

} // namespace
} // namespace lv::runtime
