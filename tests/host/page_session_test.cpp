// The page's session: one ordered queue of answers, channel messages and events, and the rule
// that a new page starts empty while the old page's channels go dead.

#include "host/page_session.hpp"
#include "session_items.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace lv::host {
namespace {

struct Session {
    std::atomic<int> wakes = 0;
    PageSession session { [this] { ++wakes; } };

    std::uint64_t open_page(std::string_view page)
    {
        session.load_committed();
        EXPECT_TRUE(session.hello(page));
        return *session.generation_of(page);
    }

    std::vector<Json> drain() { return drain_items(session); }
};

RecordJson text(std::string_view value)
{
    return RecordJson(std::string(value));
}

TEST(PageSession, OneQueueKeepsTheOrderOfAnswersChannelMessagesAndEvents)
{
    Session s;
    auto page = s.open_page("p1");
    ASSERT_TRUE(s.session.listen(page, "workspace-changed", 11));
    auto channel = s.session.channel(page, 5);
    auto first = s.session.responder(page, 1);
    auto second = s.session.responder(page, 2);

    EXPECT_TRUE(channel->send(text("a")));
    second->resolve(text("two"));
    s.session.emit("workspace-changed", nullptr);
    EXPECT_TRUE(channel->send(text("b")));
    first->reject(text("Command x not found"));

    auto items = s.drain();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0], Json::parse(R"({"t":"c","ch":5,"seq":0,"m":"a"})"));
    EXPECT_EQ(items[1], Json::parse(R"({"t":"r","id":2,"ok":true,"v":"two"})"));
    EXPECT_EQ(items[2], Json::parse(R"({"t":"e","h":11,"ev":"workspace-changed","eid":1,"p":null})"));
    EXPECT_EQ(items[3], Json::parse(R"({"t":"c","ch":5,"seq":1,"m":"b"})"));
    EXPECT_EQ(items[4], Json::parse(R"({"t":"r","id":1,"ok":false,"e":"Command x not found"})"));
}

TEST(PageSession, AResponderAnswersOnce)
{
    Session s;
    auto page = s.open_page("p1");
    auto responder = s.session.responder(page, 1);
    responder->resolve(text("first"));
    responder->reject(text("second"));
    EXPECT_EQ(s.drain().size(), 1u);
}

TEST(PageSession, AReloadedPageStartsEmptyAndTheOldChannelsAreDead)
{
    Session s;
    auto old_page = s.open_page("p1");
    auto channel = s.session.channel(old_page, 3);
    auto responder = s.session.responder(old_page, 1);
    ASSERT_TRUE(s.session.listen(old_page, "workspace-changed", 4));
    EXPECT_TRUE(channel->send(text("queued before the reload")));

    s.session.load_committed();
    EXPECT_FALSE(s.session.generation_of("p1"));
    EXPECT_FALSE(channel->send(text("after the reload")));
    ASSERT_TRUE(s.session.hello("p2"));
    auto new_page = *s.session.generation_of("p2");
    EXPECT_NE(new_page, old_page);
    EXPECT_FALSE(channel->send(text("to the new page")));
    responder->resolve(text("late answer"));
    EXPECT_FALSE(s.session.has_listener("workspace-changed"));
    s.session.emit("workspace-changed", nullptr);
    EXPECT_TRUE(s.drain().empty());
    // The same channel id on the new page is a channel of its own, numbered from zero.
    auto fresh = s.session.channel(new_page, 3);
    EXPECT_TRUE(fresh->send(text("x")));
    auto items = s.drain();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["seq"], 0);
    EXPECT_FALSE(s.session.channel(old_page, 3));
    EXPECT_FALSE(s.session.listen(old_page, "workspace-changed", 1));
}

TEST(PageSession, OnlyTheFirstHelloAfterACommitNamesThePage)
{
    Session s;
    EXPECT_FALSE(s.session.generation_of("p1"));
    s.session.load_committed();
    EXPECT_TRUE(s.session.hello("p1"));
    EXPECT_FALSE(s.session.hello("intruder"));
    EXPECT_TRUE(s.session.generation_of("p1"));
    EXPECT_FALSE(s.session.generation_of("intruder"));
    s.session.page_gone();
    EXPECT_FALSE(s.session.hello("p1"));
    EXPECT_FALSE(s.session.generation_of("p1"));
}

TEST(PageSession, SendsFromManyThreadsAreNumberedInQueueOrder)
{
    Session s;
    auto page = s.open_page("p1");
    auto channel = s.session.channel(page, 1);
    constexpr int threads = 8, each = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < each; ++i)
                EXPECT_TRUE(channel->send(RecordJson(t * each + i)));
        });
    for (auto& sender : senders)
        sender.join();
    auto items = s.drain();
    ASSERT_EQ(items.size(), std::size_t(threads * each));
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i]["seq"], i);
}

TEST(PageSession, TheLastHandleTellsThePageWhereTheChannelEnded)
{
    Session s;
    auto page = s.open_page("p1");
    auto channel = s.session.channel(page, 9);
    auto same = s.session.channel(page, 9);
    EXPECT_EQ(channel, same);
    channel->send(text("a"));
    same->send(text("b"));
    channel.reset();
    EXPECT_EQ(s.drain().size(), 2u);
    same.reset();
    auto items = s.drain();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], Json::parse(R"({"t":"ce","ch":9,"last":1})"));

    auto silent = s.session.channel(page, 10);
    silent.reset();
    items = s.drain();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["last"], -1);
}

TEST(PageSession, ListenersAreCountedByEventAndRemovedById)
{
    Session s;
    auto page = s.open_page("p1");
    auto first = s.session.listen(page, "workspace-changed", 1);
    auto second = s.session.listen(page, "workspace-changed", 2);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    s.session.emit("workspace-changed", nullptr);
    s.session.emit("other", nullptr);
    auto items = s.drain();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["h"], 1);
    EXPECT_EQ(items[1]["h"], 2);
    s.session.unlisten(page, *first);
    s.session.emit("workspace-changed", nullptr);
    items = s.drain();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["h"], 2);
    s.session.unlisten(page, *second);
    EXPECT_FALSE(s.session.has_listener("workspace-changed"));
}

TEST(PageSession, BatchesStayNearTheirBoundAndWakeOnlyWhenTheQueueFills)
{
    Session s;
    auto page = s.open_page("p1");
    auto channel = s.session.channel(page, 1);
    std::string chunk(1000, 'x');
    for (int i = 0; i < 10; ++i)
        channel->send(RecordJson(chunk));
    EXPECT_EQ(s.wakes, 1);
    std::size_t items = 0, batches = 0;
    while (auto batch = s.session.take_batch(3000)) {
        EXPECT_LE(batch->size(), 3000u);
        items += parse_json(*batch)->size();
        ++batches;
    }
    EXPECT_EQ(items, 10u);
    EXPECT_EQ(batches, 5u);
    // One item larger than the bound still goes, alone.
    channel->send(RecordJson(std::string(5000, 'y')));
    EXPECT_EQ(s.wakes, 2);
    auto big = s.session.take_batch(3000);
    ASSERT_TRUE(big);
    EXPECT_EQ(parse_json(*big)->size(), 1u);
}

struct Thing : Resource {
    explicit Thing(bool& dropped)
        : dropped(dropped)
    {
    }
    ~Thing() override { dropped = true; }
    bool& dropped;
};

TEST(PageSession, ResourcesBelongToTheirPage)
{
    Session s;
    auto page = s.open_page("p1");
    bool first_dropped = false, second_dropped = false;
    auto first = s.session.add_resource(page, std::make_shared<Thing>(first_dropped));
    auto second = s.session.add_resource(page, std::make_shared<Thing>(second_dropped));
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_TRUE(s.session.resource(page, *first));
    EXPECT_TRUE(s.session.close_resource(page, *first));
    EXPECT_TRUE(first_dropped);
    EXPECT_FALSE(s.session.resource(page, *first));
    s.open_page("p2");
    EXPECT_TRUE(second_dropped);
    EXPECT_FALSE(s.session.resource(page, *second));
}

} // namespace
} // namespace lv::host
