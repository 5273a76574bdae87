#include "provider/gateway/sse_splitter.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lv::provider {
namespace {

struct Split {
    bool ok = true;
    std::vector<std::string> events;
};

// Feeds the chunks one after another, collecting every event, stopping at the first failure.
Split split(const std::vector<std::string>& chunks)
{
    SseSplitter splitter;
    SseEvents events;
    Split result;
    for (const auto& chunk : chunks) {
        if (split_sse_events(splitter, chunk, events) != SplitStatus::Ok) {
            result.ok = false;
            return result;
        }
        for (std::size_t i = 0; i < events.size(); ++i)
            result.events.emplace_back(events[i]);
    }
    return result;
}

struct SplitCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> events;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class SplitterCases : public ::testing::TestWithParam<SplitCase> { };

TEST_P(SplitterCases, GivesTheEvents)
{
    auto result = split(GetParam().chunks);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.events, GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(Splitter, SplitterCases,
    ::testing::Values(SplitCase { "lf", { "data: a\n\ndata: b\n\n" }, { "a", "b" } },
        SplitCase { "cr", { "data: a\r\rdata: b\r\r" }, { "a", "b" } },
        SplitCase { "crlf", { "data: a\r\n\r\ndata: b\r\n\r\n" }, { "a", "b" } },
        SplitCase { "mixed_line_ends", { "data: a\r\n\rdata: b\n\r\n" }, { "a", "b" } },
        SplitCase { "cr_then_lf_in_next_chunk", { "data: a\r", "\n\r", "\n" }, { "a" } },
        // A CR, then a chunk starting with a CR: two line ends, so the event is complete.
        SplitCase { "cr_then_cr_in_next_chunk", { "data: a\r", "\r" }, { "a" } },
        // The LF after a split CR is skipped, but the LF after that ends an empty line.
        SplitCase { "cr_split_then_two_lf", { "data: a\r", "\n\n" }, { "a" } },
        SplitCase { "no_space_after_colon", { "data:x\n\n" }, { "x" } },
        SplitCase { "two_spaces_keep_one", { "data:  x\n\n" }, { " x" } },
        SplitCase { "two_data_lines_joined", { "data: a\ndata: b\n\n" }, { "a\nb" } },
        SplitCase { "empty_data_line", { "data:\n\n" }, { "" } },
        SplitCase { "other_fields_ignored", { ": comment\nevent: x\nid: 7\nretry: 10\ndata\ndata: v\n\n" }, { "v" } },
        SplitCase { "bare_data_is_no_field", { "data\n\n" }, {} },
        SplitCase { "blank_lines_without_data", { "\n\n\r\n\r" }, {} },
        SplitCase { "field_case_matters", { "Data: a\n\n" }, {} },
        SplitCase { "unfinished_event_stays", { "data: a\n" }, {} },
        SplitCase { "split_inside_prefix", { "da", "ta", ": a", "\n", "\n" }, { "a" } },
        SplitCase { "split_inside_character", { "data: \xc3", "\xa9t\xc3\xa9\n\n" }, { "\xc3\xa9t\xc3\xa9" } },
        SplitCase {
            "split_inside_four_byte_character", { "data: \xf0\x9f", "\x98", "\x80\n\n" }, { "\xf0\x9f\x98\x80" } },
        SplitCase { "long_line_over_chunks", { std::string(40, 'd').insert(0, "data: "), std::string(40, 'e'), "\n\n" },
            { std::string(40, 'd') + std::string(40, 'e') } },
        SplitCase { "empty_chunks", { "", "data: a", "", "\n\n", "" }, { "a" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Splitter, EveryWayOfCuttingGivesTheSameEvents)
{
    const std::string body = ": hi\r\ndata: {\"a\":\"\xc3\xa9\xe2\x82\xac\"}\r\n\r\nevent: x\ndata:two\rdata: lines\r\r"
                             "data: \xf0\x9f\x98\x80 end\n\n";
    auto whole = split({ body });
    ASSERT_TRUE(whole.ok);
    ASSERT_EQ(whole.events.size(), 3u);
    for (std::size_t first = 0; first <= body.size(); ++first)
        for (std::size_t second = first; second <= body.size(); ++second) {
            auto pieces = split({ body.substr(0, first), body.substr(first, second - first), body.substr(second) });
            ASSERT_TRUE(pieces.ok) << first << " " << second;
            ASSERT_EQ(pieces.events, whole.events) << first << " " << second;
        }
}

TEST(Splitter, RefusesALineThatIsNotUtf8)
{
    EXPECT_FALSE(split({ "data: \xff\n\n" }).ok);
    EXPECT_FALSE(split({ ": \xc3\n" }).ok); // an ignored line is checked too
    EXPECT_FALSE(split({ "data: \xc3", "\n" }).ok); // a character cut off by the line end
    EXPECT_FALSE(split({ "data: \xed\xa0\x80\n" }).ok); // a surrogate
    // An unfinished line is not judged yet.
    EXPECT_TRUE(split({ "data: \xc3" }).ok);
}

TEST(Splitter, HoldsAtMostOneMebibytePending)
{
    const std::size_t limit = sse_pending_limit;
    // An unfinished line of exactly the limit is allowed, one byte more is not.
    EXPECT_TRUE(split({ std::string(limit, 'x') }).ok);
    EXPECT_FALSE(split({ std::string(limit, 'x'), "x" }).ok);
    EXPECT_FALSE(split({ std::string(limit + 1, 'x') + "\n" }).ok);

    // The longest data line: "data: " and limit - 6 bytes, leaving limit - 5 bytes of event data.
    std::string data_line = "data: " + std::string(limit - 6, 'a') + "\n";
    EXPECT_TRUE(split({ data_line }).ok);
    EXPECT_FALSE(split({ "data: " + std::string(limit - 5, 'a') + "\n" }).ok);
    // Pending event data and the unfinished line count together.
    EXPECT_TRUE(split({ data_line, "12345" }).ok);
    EXPECT_FALSE(split({ data_line, "123456" }).ok);
    EXPECT_FALSE(split({ data_line + "data: x\n" }).ok);
    auto at_limit = split({ data_line, "\n" });
    ASSERT_TRUE(at_limit.ok);
    ASSERT_EQ(at_limit.events.size(), 1u);
    EXPECT_EQ(at_limit.events[0].size(), limit - 6);
    // The blank line completes the event and frees its data.
    EXPECT_TRUE(split({ data_line, "\n", std::string(limit, 'z') }).ok);
}

TEST(Splitter, ViewsStayValidUntilTheNextChunk)
{
    SseSplitter splitter;
    SseEvents events;
    std::string body;
    for (int i = 0; i < 200; ++i)
        body += "data: event number " + std::to_string(i) + "\n\n";
    ASSERT_EQ(split_sse_events(splitter, body, events), SplitStatus::Ok);
    ASSERT_EQ(events.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(events[static_cast<std::size_t>(i)], "event number " + std::to_string(i));
    ASSERT_EQ(split_sse_events(splitter, "data: next\n\n", events), SplitStatus::Ok);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "next");
}

} // namespace
} // namespace lv::provider
