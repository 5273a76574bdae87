// The running-reply registry, the permission answer slots and the deadline watch.

#include "agent/deadline_watch.hpp"
#include "agent/permission_wait.hpp"
#include "agent/running_replies.hpp"
#include "runtime/task_pool.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace lv::agent {
namespace {

using namespace std::chrono_literals;

// Each test gets a registry of its own. It is shared because registering takes the shared pointer,
// while cancelling needs only a reference.
struct Registry : ::testing::Test {
    std::shared_ptr<runtime::Guarded<ActiveReplies>> replies = std::make_shared<runtime::Guarded<ActiveReplies>>();
    // Takes the lock for the length of the call, so don't call it while holding that lock or after
    // poisoning it.
    std::size_t size() { return (*replies->lock())->size(); }
};

TEST_F(Registry, RefusesBusyConversationBeforeCountingAndReleasesOnDrop)
{
    // Each guard sits behind a pointer so that one of them can be dropped by itself below.
    std::vector<std::unique_ptr<ReplyGuard>> guards;
    std::vector<runtime::CancellationToken> tokens(4);
    // Conversations c0 to c3 fill all four places.
    for (int i = 0; i < 4; ++i)
        guards.push_back(
            std::make_unique<ReplyGuard>(register_active_reply(replies, "c" + std::to_string(i), tokens[i]).value()));
    runtime::CancellationToken fifth;
    // c4 has no reply running, so only the count can refuse it.
    auto refused = register_active_reply(replies, "c4", fifth);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Wait for one of your active responses to finish.");
    // c2 is busy and the registry is full, so both refusals would apply. The busy message shows
    // which check comes first.
    auto busy = register_active_reply(replies, "c2", fifth);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().message(), "This conversation already has a response in progress.");
    EXPECT_EQ(size(), 4u);

    // Dropping the guard is what frees the place of c2.
    guards[2].reset();
    EXPECT_TRUE(tokens[2].is_cancelled()); // the guard also fires the token
    EXPECT_FALSE(tokens[1].is_cancelled());
    EXPECT_EQ(size(), 3u);
    // The freed place now admits c4. The returned guard is a temporary, so this registration ends
    // with the statement.
    EXPECT_TRUE(register_active_reply(replies, "c4", fifth));
}

TEST_F(Registry, CancelFiresTokensAndKeepsEntries)
{
    runtime::CancellationToken a, b;
    auto guard_a = register_active_reply(replies, "a", a).value();
    auto guard_b = register_active_reply(replies, "b", b).value();
    // Cancelling a conversation with no reply running succeeds and fires no other token.
    ASSERT_TRUE(cancel_active_reply(*replies, "nobody"));
    EXPECT_FALSE(a.is_cancelled());
    ASSERT_TRUE(cancel_active_reply(*replies, "a"));
    ASSERT_TRUE(cancel_active_reply(*replies, "a")); // twice is harmless
    EXPECT_TRUE(a.is_cancelled());
    EXPECT_FALSE(b.is_cancelled());
    ASSERT_TRUE(cancel_all_active_replies(*replies));
    EXPECT_TRUE(b.is_cancelled());
    // Cancelling only fires tokens; an entry stays until its guard is dropped, so a stopping reply
    // still counts as active.
    EXPECT_EQ(size(), 2u);
}

TEST_F(Registry, PoisonedLockIsStateUnavailable)
{
    // From here on lock() fails, and each function has to pass that on as an error.
    replies->poison();
    runtime::CancellationToken token;
    EXPECT_EQ(register_active_reply(replies, "a", token).error(), AppError::state_unavailable());
    EXPECT_EQ(cancel_active_reply(*replies, "a").error(), AppError::state_unavailable());
    EXPECT_EQ(cancel_all_active_replies(*replies).error(), AppError::state_unavailable());
}

struct Questions : ::testing::Test {
    PendingPermissionMap pending = std::make_shared<runtime::Guarded<PendingPermissions>>();
    std::size_t size() { return (*pending->lock())->size(); }

    static PermissionRequest request(std::string id)
    {
        return PermissionRequest { std::move(id), "toolu_1", PermissionKind::Command, "Run a command", "ls" };
    }

    // Waits on another thread and reports the answer once it comes.
    std::future<PermissionAnswer> ask(std::string id, runtime::CancellationToken stop = {})
    {
        // Shared by both threads: the waiter may still be inside set_value when this function
        // returns.
        auto sent = std::make_shared<std::promise<void>>();
        // The async policy forces a separate thread. A deferred task would start only at get(),
        // and the wait below would never end.
        auto future = std::async(std::launch::async, [this, id, stop, sent] {
            return wait_for_permission(
                pending, request(id),
                [&](const PermissionRequest&) {
                    sent->set_value();
                    return true;
                },
                stop);
        });
        sent->get_future().wait();
        return future;
    }
};

TEST_F(Questions, AnswerReachesTheWaiterOnceAndTheSlotGoes)
{
    auto answer = ask("q1");
    // The slot exists by the time the question is sent, so an answer that comes at once isn't
    // lost.
    EXPECT_EQ(size(), 1u);
    ASSERT_TRUE(answer_pending_permission(*pending, "q1", PermissionDecision::AllowAlways));
    // The first answer stands; late and unknown ones succeed without effect.
    ASSERT_TRUE(answer_pending_permission(*pending, "q1", PermissionDecision::Deny)); // ignored
    ASSERT_TRUE(answer_pending_permission(*pending, "unknown", PermissionDecision::Deny));
    EXPECT_EQ(answer.get(), PermissionDecision::AllowAlways);
    EXPECT_EQ(size(), 0u);
}

TEST_F(Questions, SameIdTwiceDeniesTheEarlierAndAnswersTheLater)
{
    auto earlier = ask("same");
    auto later = ask("same");
    // Returns without an answer from the test: registering the second question denied the first.
    EXPECT_EQ(earlier.get(), PermissionDecision::Deny);
    // The earlier waiter has gone away without taking the later one's slot with it.
    EXPECT_EQ(size(), 1u);
    ASSERT_TRUE(answer_pending_permission(*pending, "same", PermissionDecision::AllowOnce));
    EXPECT_EQ(later.get(), PermissionDecision::AllowOnce);
}

TEST_F(Questions, StopWhileWaitingRemovesTheSlot)
{
    runtime::CancellationToken stop;
    // The token is passed by value, but copies share their state, so the cancel below reaches the
    // waiter.
    auto answer = ask("q", stop);
    stop.cancel();
    EXPECT_EQ(answer.get(), std::unexpected(Unanswered::Stopped));
    EXPECT_EQ(size(), 0u);
    // An answer that crosses with a stop finds no slot, and this is not an error.
    ASSERT_TRUE(answer_pending_permission(*pending, "q", PermissionDecision::AllowOnce));
}

TEST_F(Questions, UndeliveredQuestionLeavesNoSlot)
{
    runtime::CancellationToken stop;
    // Runs on the test's own thread, since a question that can't be sent must return without
    // waiting.
    auto answer = wait_for_permission(
        pending, request("q"), [](const PermissionRequest&) { return false; }, stop);
    EXPECT_EQ(answer, std::unexpected(Unanswered::Undelivered));
    EXPECT_EQ(size(), 0u);

    pending->poison();
    bool sent = false;
    // The assignment also yields true, so this sender would accept the question. It must not run
    // at all: with the lock poisoned no slot can be stored, and an answer could never arrive.
    answer = wait_for_permission(
        pending, request("q"), [&](const PermissionRequest&) { return sent = true; }, stop);
    EXPECT_EQ(answer, std::unexpected(Unanswered::Undelivered));
    EXPECT_FALSE(sent);
    EXPECT_EQ(
        answer_pending_permission(*pending, "q", PermissionDecision::Deny).error(), AppError::state_unavailable());
}

TEST(DeadlineWatch, FiresAtTheDeadlineAndNotAfterDismissal)
{
    runtime::CancellationToken token;
    {
        DeadlineWatch watch(token, DeadlineWatch::Clock::now() + 20ms);
        // Waits far longer than the 20 ms deadline, so a slow machine doesn't fail the test; the
        // watch ends the wait early.
        EXPECT_TRUE(token.wait_for(10s));
        EXPECT_TRUE(watch.fired());
    }
    runtime::CancellationToken other;
    {
        // Destroyed at the end of this scope, well before its 50 ms have passed, which dismisses
        // it.
        DeadlineWatch watch(other, DeadlineWatch::Clock::now() + 50ms);
    }
    // Sleeps past the dismissed deadline, so a late firing would show.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(other.is_cancelled());
}

} // namespace
} // namespace lv::agent

namespace lv::runtime {
namespace {

using namespace std::chrono_literals;

// Long jobs spawned together while one pool thread idles must each get a thread of their own.
TEST(TaskPool, JobsSpawnedTogetherDoNotWaitBehindEachOther)
{
    std::promise<void> warmed;
    // The first job leaves the pool with a thread that can be reused, which is the state this test
    // needs.
    spawn([&] { warmed.set_value(); });
    warmed.get_future().wait();
    std::this_thread::sleep_for(50ms); // the warm-up thread is idle again

    CancellationToken release;
    std::atomic<int> running = 0;
    // Each job keeps its thread until release. If the pool counted the one idle thread for all
    // three, only some would start.
    for (int i = 0; i < 3; ++i)
        spawn([&] {
            ++running;
            release.wait_for(30s);
        });
    // The 10 seconds are shorter than the 30 a job can hold its thread, so a job queued behind
    // another can't start in time and hide the fault.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (running < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(running.load(), 3);
    release.cancel();
}

} // namespace
} // namespace lv::runtime
