// The page's session: one ordered queue of answers, channel messages and events, and the rule
// that a new page starts empty while the old page's channels go dead.

#include "host/bridge_protocol.hpp"
#include "host/page_session.hpp"
#include "session_items.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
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

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

constexpr std::size_t big_size = 256 * 1024;

RecordJson big()
{
    return RecordJson(std::string(big_size, 'x'));
}

// Sends of big() that go through before a channel is full.
int sends_to_fill()
{
    std::size_t message = big_size + 2; // with its quotes
    return static_cast<int>((channel_bound + message - 1) / message);
}

// Runs `send` on a thread of its own, `times` times or until it fails.
class Sender {
public:
    Sender(std::function<bool()> send, int times)
        : thread_([this, send = std::move(send), times] {
            for (int i = 0; i < times && send(); ++i)
                ++sent_;
            done_ = true;
        })
    {
    }
    ~Sender() { thread_.join(); }

    int sent() const { return sent_; }
    bool done() const { return done_; }
    bool finishes() const
    {
        return eventually([this] { return done(); });
    }
    // `count` sends went through and the next one waits.
    bool stalls_at(int count) const
    {
        if (!eventually([&] { return sent_ >= count; })) return false;
        std::this_thread::sleep_for(200ms);
        return sent_ == count && !done_;
    }

private:
    std::atomic<int> sent_ = 0;
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

TEST(PageSession, AnswersAndEventsGoFirstAndEachChannelKeepsItsOrder)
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
    EXPECT_EQ(items[0], Json::parse(R"({"t":"r","id":2,"ok":true,"v":"two"})"));
    EXPECT_EQ(items[1], Json::parse(R"({"t":"e","h":11,"ev":"workspace-changed","eid":1,"p":null})"));
    EXPECT_EQ(items[2], Json::parse(R"({"t":"r","id":1,"ok":false,"e":"Command x not found"})"));
    EXPECT_EQ(items[3], Json::parse(R"({"t":"c","ch":5,"seq":0,"m":"a"})"));
    EXPECT_EQ(items[4], Json::parse(R"({"t":"c","ch":5,"seq":1,"m":"b"})"));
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

TEST(PageSession, AnAnswerWrittenAsTextIsQueuedAsTheItemOfItsValue)
{
    Session s;
    auto page = s.open_page("p1");
    RecordJson value = RecordJson::object();
    value["title"] = "a\"b\u2028";
    value["rows"] = RecordJson::array({ 1, nullptr });
    s.session.responder(page, 1)->resolve(value);
    auto responder = s.session.responder(page, 2);
    responder->resolve_text(JsonText { dump_json(value) });
    responder->resolve(text("again"));
    EXPECT_EQ(
        s.session.take_batch(1 << 20), "[" + result_item(1, true, value) + "," + result_item(2, true, value) + "]");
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

TEST(PageSession, AChannelHoldsItsBoundUntilThePageHasHandledWhatItWasGiven)
{
    Session s;
    auto page = s.open_page("p1");
    auto channel = s.session.channel(page, 1);
    const int fill = sends_to_fill();
    Sender sender([&] { return channel->send(big()); }, fill + 4);
    EXPECT_TRUE(sender.stalls_at(fill));
    // What the page was given but has not yet handled still counts.
    auto batch = s.session.take_batch(1 << 20);
    ASSERT_TRUE(batch);
    const int taken = static_cast<int>(parse_json(*batch)->size());
    ASSERT_GT(taken, 0);
    EXPECT_TRUE(sender.stalls_at(fill));
    s.session.batch_delivered();
    EXPECT_TRUE(sender.stalls_at(fill + taken));
    while (!sender.done()) {
        s.drain();
        s.session.batch_delivered();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(sender.sent(), fill + 4);
}

TEST(PageSession, AWaitingSenderGivesUpWhenThePageGoesOrItsStopIsCancelled)
{
    using End = std::function<void(std::unique_ptr<Session>&, const runtime::CancellationToken&)>;
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {
        { "the page's process ended", [](auto& s, auto&) { s->session.page_gone(); } },
        { "another page loaded", [](auto& s, auto&) { s->session.load_committed(); } },
        { "the session ended", [](auto& s, auto&) { s.reset(); } },
        { "the sender's stop", [](auto&, auto& stop) { stop.cancel(); } },
    };
    const int fill = sends_to_fill();
    for (const Case& c : cases) {
        auto s = std::make_unique<Session>();
        auto page = s->open_page("p1");
        runtime::CancellationToken stop;
        auto channel = stop_with(s->session.channel(page, 1), stop);
        Sender sender([&] { return channel->send(big()); }, fill + 1);
        ASSERT_TRUE(sender.stalls_at(fill)) << c.name;
        c.end(s, stop);
        EXPECT_TRUE(sender.finishes()) << c.name;
        EXPECT_EQ(sender.sent(), fill) << c.name;
    }
}

TEST(PageSession, AnswersEventsAndOtherChannelsOvertakeAFullChannel)
{
    Session s;
    auto page = s.open_page("p1");
    ASSERT_TRUE(s.session.listen(page, "workspace-changed", 7));
    auto full = s.session.channel(page, 1);
    auto other = s.session.channel(page, 2);
    for (int i = 0; i < sends_to_fill(); ++i)
        ASSERT_TRUE(full->send(big()));
    s.session.responder(page, 3)->resolve(text("closed"));
    s.session.emit("workspace-changed", nullptr);
    ASSERT_TRUE(other->send(text("small")));

    auto batch = s.session.take_batch(1 << 20);
    ASSERT_TRUE(batch);
    auto items = *parse_json(*batch);
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items[0], Json::parse(R"({"t":"r","id":3,"ok":true,"v":"closed"})"));
    EXPECT_EQ(items[1]["t"], "e");
    EXPECT_EQ(items[2]["ch"], 1);
    EXPECT_EQ(items[3], Json::parse(R"({"t":"c","ch":2,"seq":0,"m":"small"})"));
}

TEST(PageSession, WaitingChannelsTakeTurnsInABatch)
{
    Session s;
    auto page = s.open_page("p1");
    auto first = s.session.channel(page, 1);
    auto second = s.session.channel(page, 2);
    std::string chunk(1000, 'x');
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(first->send(RecordJson(chunk)));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(second->send(RecordJson(chunk)));
    std::vector<std::pair<int, int>> order; // channel, seq
    while (auto batch = s.session.take_batch(2500)) {
        auto items = parse_json(*batch);
        for (const auto& item : *items)
            order.emplace_back(item["ch"].get<int>(), item["seq"].get<int>());
    }
    const std::vector<std::pair<int, int>> expected { { 1, 0 }, { 2, 0 }, { 1, 1 }, { 2, 1 }, { 1, 2 }, { 2, 2 },
        { 1, 3 }, { 1, 4 }, { 1, 5 } };
    EXPECT_EQ(order, expected);
}

TEST(PageSession, StreamedTextWaitingTogetherIsJoinedInOrder)
{
    Session s;
    auto page = s.open_page("p1");
    auto channel = s.session.channel(page, 4);
    runtime::CancellationToken never;
    RecordJson exit = RecordJson::object();
    exit["type"] = "exit";
    exit["code"] = 0;
    ASSERT_TRUE(channel->send_text("output", "data", "ab", never));
    ASSERT_TRUE(channel->send_text("output", "data", "c\u00e9\n", never));
    ASSERT_TRUE(channel->send(exit));
    ASSERT_TRUE(channel->send_text("output", "data", "d", never));
    ASSERT_TRUE(channel->send_text("delta", "text", "e", never));
    auto batch = s.session.take_batch(1 << 20);
    ASSERT_TRUE(batch);
    EXPECT_EQ(*batch,
        R"([{"t":"c","ch":4,"seq":0,"m":{"type":"output","data":"abcé\n"}},)"
        R"({"t":"c","ch":4,"seq":1,"m":{"type":"exit","code":0}},)"
        R"({"t":"c","ch":4,"seq":2,"m":{"type":"output","data":"d"}},)"
        R"({"t":"c","ch":4,"seq":3,"m":{"type":"delta","text":"e"}}])");

    // Joined messages stay within their size; what does not fit starts the next one.
    const std::string piece(longest_joined_text / 2 - 10, 'y');
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(channel->send_text("output", "data", piece, never));
    auto items = s.drain();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]["m"]["data"].get<std::string>().size(), 2 * piece.size());
    EXPECT_EQ(items[1]["m"]["data"].get<std::string>().size(), piece.size());
    EXPECT_EQ(items[1]["seq"], 5);
}

TEST(PageSession, DroppedTextLeavesOtherMessagesAndNoGapAndFreesTheBound)
{
    Session s;
    auto page = s.open_page("p1");
    auto channel = s.session.channel(page, 1);
    runtime::CancellationToken never;
    ASSERT_TRUE(channel->send_text("output", "data", "handed over", never));
    ASSERT_EQ(s.drain().size(), 1u);
    ASSERT_TRUE(channel->send_text("output", "data", "not yet", never));
    ASSERT_TRUE(channel->send(text("kept")));
    ASSERT_TRUE(channel->send_text("output", "data", "not yet either", never));
    channel->drop_text();
    ASSERT_TRUE(channel->send_text("output", "data", "later", never));
    auto items = s.drain();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], Json::parse(R"({"t":"c","ch":1,"seq":1,"m":"kept"})"));
    EXPECT_EQ(items[1]["seq"], 2);
    EXPECT_EQ(items[1]["m"]["data"], "later");

    // A sender waiting for room goes on once the text it waits behind is dropped.
    s.session.batch_delivered();
    const int fill = sends_to_fill();
    const std::string piece(big_size + 2, 'z');
    Sender sender([&] { return channel->send_text("output", "data", piece, never); }, fill + 2);
    ASSERT_TRUE(sender.stalls_at(fill));
    channel->drop_text();
    EXPECT_TRUE(sender.finishes());
    EXPECT_EQ(sender.sent(), fill + 2);
}

TEST(PageSession, TheThreadThatDeliversNeverWaitsForRoom)
{
    PageSession session([] {}, [] { return false; });
    session.load_committed();
    ASSERT_TRUE(session.hello("p1"));
    auto channel = session.channel(*session.generation_of("p1"), 1);
    for (int i = 0; i < sends_to_fill() + 3; ++i)
        EXPECT_TRUE(channel->send(big()));
}

TEST(PageSession, AFloodReachesASlowPageWholeAndInOrder)
{
    Session s;
    auto page = s.open_page("p1");
    auto channel = s.session.channel(page, 1);
    std::string sent;
    std::thread flood([&, channel = std::move(channel)]() mutable {
        runtime::CancellationToken never;
        for (int i = 0; i < 4000; ++i) {
            std::string piece = std::to_string(i) + std::string(2000, static_cast<char>('a' + i % 26)) + "\n";
            sent += piece;
            EXPECT_TRUE(channel->send_text("output", "data", std::move(piece), never));
        }
        channel.reset();
    });
    // The page: takes a batch, is busy with it for a while, then reports it handled.
    std::string received;
    std::int64_t next_seq = 0;
    bool ended = false;
    std::size_t messages = 0;
    while (!ended) {
        auto batch = s.session.take_batch(1 << 20);
        if (!batch) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        auto items = parse_json(*batch);
        for (const auto& item : *items) {
            if (item["t"] == "ce") {
                EXPECT_EQ(item["last"], next_seq - 1);
                ended = true;
                continue;
            }
            EXPECT_EQ(item["seq"], next_seq++);
            received += item["m"]["data"].get<std::string>();
            ++messages;
        }
        std::this_thread::sleep_for(3ms);
        s.session.batch_delivered();
    }
    flood.join();
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    EXPECT_LT(messages, 4000u); // pieces that waited together were joined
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
