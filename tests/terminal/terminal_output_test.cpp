/*
 * Checks how decode_terminal_output turns shell bytes into text: each call takes finished text off
 * the front of a pending buffer and leaves an incomplete trailing character there for the next
 * read. The table cases append read after read to one buffer, compare the text of each call, then
 * what is left over. The last test feeds single bytes and expects the same text as one call on the
 * whole input.
 */
#include "terminal/terminal_output.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lv::terminal {
namespace {

// U+FFFD, the replacement character, in UTF-8.
const std::string fffd = "\xEF\xBF\xBD";

struct DecodeCase {
    const char* name;
    std::vector<std::string> reads; // bytes arriving one read after another
    std::vector<std::string> texts; // the text made of each read
    std::string left; // bytes still pending after the last read
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> { };

TEST_P(DecodeTest, DecodesEachRead)
{
    const auto& c = GetParam();
    std::string pending;
    // Both lists are walked with one index, so a case with fewer texts than reads must stop here.
    ASSERT_EQ(c.reads.size(), c.texts.size());
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
        pending += c.reads[i];
        EXPECT_EQ(decode_terminal_output(pending), c.texts[i]) << "read " << i;
    }
    EXPECT_EQ(pending, c.left);
}

// A broken sequence costs one replacement for the longest start that could still have become a
// character. E2 82 before a new E2 gives one, but F0 80 gives two, because 80 cannot follow F0 and
// then stands alone.
INSTANTIATE_TEST_SUITE_P(Utf8, DecodeTest,
    ::testing::Values(DecodeCase { "ascii", { "ls -la\r\n" }, { "ls -la\r\n" }, "" },
        DecodeCase { "euro_split_after_two", { "\xE2\x82", "\xAC" }, { "", "\xE2\x82\xAC" }, "" },
        DecodeCase { "euro_split_after_one", { "a\xE2", "\x82\xAC" }, { "a", "\xE2\x82\xAC" }, "" },
        DecodeCase { "four_bytes_split", { "\xF0\x90", "\x80\x80" }, { "", "\xF0\x90\x80\x80" }, "" },
        DecodeCase { "invalid_then_ascii",
            { "\xFF"
              "A" },
            { fffd + "A" }, "" },
        DecodeCase { "truncated_then_ascii",
            { "\xE2"
              "A" },
            { fffd + "A" }, "" },
        DecodeCase { "overlong_four", { "\xF0\x80" }, { fffd + fffd }, "" },
        DecodeCase { "surrogate", { "\xED\xA0\x80" }, { fffd + fffd + fffd }, "" },
        DecodeCase { "overlong_two", { "\xC0\x80" }, { fffd + fffd }, "" },
        DecodeCase { "above_unicode", { "\xF4\x90\x80\x80" }, { fffd + fffd + fffd + fffd }, "" },
        DecodeCase { "lone_continuation", { "x\x80y" }, { "x" + fffd + "y" }, "" },
        DecodeCase { "truncated_sequence_kept_whole",
            { "\xE2\x82"
              "\xE2\x82\xAC" },
            { fffd + "\xE2\x82\xAC" }, "" },
        DecodeCase { "valid_prefix_then_incomplete", { "ok \xF0\x9F\x98" }, { "ok " }, "\xF0\x9F\x98" },
        DecodeCase { "incomplete_at_end_stays", { "\xE2" }, { "" }, "\xE2" },
        DecodeCase { "invalid_in_middle",
            { "a\xFE"
              "b\xC3\xA9" },
            { "a" + fffd + "b\xC3\xA9" }, "" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeTerminalOutput, ByteByByteMatchesWholeInput)
{
    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xFF end";
    std::string pending, joined;
    for (char byte : text) {
        pending.push_back(byte);
        joined += decode_terminal_output(pending);
    }
    // Decoding consumes its argument, so the constant text needs a copy.
    std::string whole = text;
    EXPECT_EQ(joined, decode_terminal_output(whole));
    EXPECT_TRUE(pending.empty());
}

} // namespace
} // namespace lv::terminal
