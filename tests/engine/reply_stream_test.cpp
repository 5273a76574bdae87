// The stream callback: flush cadence by time and size, delta events, blocks and token counts.

#include "agent/reply_stream.hpp"
#include "db/reply_rows.hpp"
#include "engine_fixture.hpp"

namespace lv::agent::testing {
namespace {

// Feeds stream events straight into on_stream_event, with a real store, a recording channel and a
// clock that moves only when a test moves it. The constructor starts a reply and keeps its
// assistant row; the context made from that row adds text to it and writes it to the store from
// time to time. Tests compare the row, which is up to date, with the stored content, which may lag
// behind.
class ReplyStream : public EngineTest {
protected:
    ReplyStream()
    {
        auto conversation = new_conversation(false);
        row = with_db([&](db::Connection& c) { return db::begin_reply(c, conversation, "Hi", "m").value().assistant; });
    }

    std::string stored_content() { return rows("SELECT content FROM messages WHERE id = '" + row.id + "'"); }

    // Feeds the pieces with the fake clock moving `step` before each; counts the writes the store saw.
    int feed(StreamContext& context, const std::vector<std::string>& pieces, std::chrono::milliseconds step)
    {
        int flushes = 0;
        std::string last = stored_content();
        for (auto& piece : pieces) {
            now += step;
            EXPECT_TRUE(on_stream_event(context, provider::TextDelta { piece }));
            // A write is noticed by its effect: the stored content differs from the last one seen.
            // Several pieces written together count as one flush.
            if (auto content = stored_content(); content != last) {
                ++flushes;
                last = content;
            }
        }
        return flushes;
    }

    StreamContext context()
    {
        // The clock is read through the fixture at each call, so moving now also moves time for a
        // context that already exists.
        return StreamContext(row, state, sink, [this] { return now; });
    }

    db::Message row;
    SteadyClock::time_point now = SteadyClock::time_point(std::chrono::hours(1));
};

TEST_F(ReplyStream, SlowSmallPiecesFlushAboutTwiceASecond)
{
    auto ctx = context();
    std::vector<std::string> pieces(120, "0123456789"); // 10 bytes every 10 ms for 1.2 s
    // Flushes fall at 500 ms and 1,000 ms. The last 200 bytes are in the row but not yet stored,
    // while each piece was sent as a delta at once.
    EXPECT_EQ(feed(ctx, pieces, 10ms), 2);
    EXPECT_EQ(stored_content().size(), 1000u); // the flush at 1,000 ms
    EXPECT_EQ(channel->of_type("delta").size(), 120u);
    EXPECT_EQ(row.content.size(), 1200u);
}

TEST_F(ReplyStream, LargePieceFlushesAtOnceBySize)
{
    auto ctx = context();
    EXPECT_EQ(feed(ctx, { std::string(5000, 'a') }, 100ms), 1);
    EXPECT_EQ(feed(ctx, { std::string(4095, 'b') }, 1ms), 0);
    EXPECT_EQ(feed(ctx, { "c" }, 1ms), 1); // 4,096 bytes since the last flush
    EXPECT_EQ(stored_content().size(), 9096u);
}

TEST_F(ReplyStream, FirstPieceLateFlushesAtOnceByTime)
{
    auto ctx = context();
    EXPECT_EQ(feed(ctx, { "late" }, 2s), 1);
    EXPECT_EQ(feed(ctx, { "x" }, 499ms), 0);
    // 499 ms were too few, but now 999 ms have passed since the last flush.
    EXPECT_EQ(feed(ctx, { "y" }, 500ms), 1);
}

TEST_F(ReplyStream, BlocksKeepArrivalOrderWithoutEmptyText)
{
    auto ctx = context();
    provider::ToolCall call { "t1", "read_file", Json { { "path", "a" } } };
    ASSERT_TRUE(on_stream_event(ctx, call));
    ASSERT_TRUE(on_stream_event(ctx, provider::TextDelta { "A" }));
    ASSERT_TRUE(on_stream_event(ctx, provider::TextDelta { "B" }));
    // The same call again, with the same id, is kept as a second block. It also closes the open
    // text, so A and B are joined and C starts anew.
    ASSERT_TRUE(on_stream_event(ctx, call));
    ASSERT_TRUE(on_stream_event(ctx, provider::TextDelta { "" }));
    ASSERT_TRUE(on_stream_event(ctx, provider::TextDelta { "C" }));
    close_open_text(ctx);
    EXPECT_EQ(dump_json(db::to_json(ctx.blocks)),
        R"([{"type":"tool_use","id":"t1","name":"read_file","input":{"path":"a"}},{"type":"text","text":"AB"},)"
        R"({"type":"tool_use","id":"t1","name":"read_file","input":{"path":"a"}},{"type":"text","text":"C"}])");
    EXPECT_EQ(row.content, "ABC");
}

TEST_F(ReplyStream, AbsentCountsKeepTheEarlierValue)
{
    auto ctx = context();
    ASSERT_TRUE(on_stream_event(ctx, provider::Usage { 12, 1 }));
    ASSERT_TRUE(on_stream_event(ctx, provider::Usage { std::nullopt, 40 }));
    // The second event has no input count, so 12 stays; its output count replaces the 1 and is not
    // added to it.
    EXPECT_EQ(row.input_tokens, 12);
    EXPECT_EQ(row.output_tokens, 40);
}

TEST_F(ReplyStream, FailedFlushSendsNoDelta)
{
    auto ctx = context();
    state.db.poison();
    // One second makes a flush due, so this small piece has to touch the store before its delta
    // may go out.
    now += 1s;
    auto result = on_stream_event(ctx, provider::TextDelta { "x" });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AppError::state_unavailable());
    EXPECT_TRUE(channel->of_type("delta").empty());
}

} // namespace
} // namespace lv::agent::testing
