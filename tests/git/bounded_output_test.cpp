// The bounded capture of a program's output streams and the texts made from it.

#include "git/bounded_output.hpp"
#include "util/utf8.hpp"

#include <gtest/gtest.h>

namespace lv::git {
namespace {

// Every byte value in turn, so a misplaced byte shows.
std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

CapturedStream captured(std::string_view bytes, std::size_t chunk, std::size_t head, std::size_t tail)
{
    BoundedCapture capture(head, tail);
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        capture.append(bytes.substr(at, chunk));
    return std::move(capture).finish();
}

std::string repeated(std::string_view text, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(BoundedOutput, KeepsTheBeginningAndTheEndWhateverTheChunks)
{
    struct Case {
        std::size_t size;
        std::size_t left_out;
    };
    // Head and tail of 4 bytes each: 8 fit, 9 leave one out.
    const Case cases[] = { { 0, 0 }, { 3, 0 }, { 7, 0 }, { 8, 0 }, { 9, 1 }, { 1000, 992 } };
    for (const auto& c : cases) {
        std::string bytes = pattern(c.size);
        for (std::size_t chunk : { std::size_t(1), std::size_t(3), std::size_t(5), std::max(c.size, std::size_t(1)) }) {
            auto stream = captured(bytes, chunk, 4, 4);
            std::string context = std::to_string(c.size) + " bytes in chunks of " + std::to_string(chunk);
            EXPECT_EQ(stream.left_out, c.left_out) << context;
            EXPECT_EQ(stream.size(), c.size) << context;
            if (c.left_out == 0) {
                EXPECT_EQ(stream.head, bytes) << context;
                EXPECT_EQ(stream.tail, "") << context;
            } else {
                EXPECT_EQ(stream.head, bytes.substr(0, 4)) << context;
                EXPECT_EQ(stream.tail, bytes.substr(bytes.size() - 4)) << context;
            }
        }
    }
}

TEST(BoundedOutput, DefaultBoundAndTheMemoryItHolds)
{
    const std::size_t bound = kept_head_bytes + kept_tail_bytes;
    for (std::size_t size : { bound - 1, bound, bound + 1 }) {
        auto stream = captured(pattern(size), 8192, kept_head_bytes, kept_tail_bytes);
        EXPECT_EQ(stream.left_out, size - std::min(size, bound)) << size;
        EXPECT_EQ(stream.size(), size);
    }

    // 20 MB in the pipe's chunks: never more than head + twice the tail held.
    const std::size_t flood = 20'000'000;
    std::string chunk = pattern(8192);
    BoundedCapture capture;
    std::size_t most = 0;
    for (std::size_t sent = 0; sent < flood; sent += chunk.size()) {
        capture.append(chunk);
        most = std::max(most, capture.held_bytes());
    }
    EXPECT_LE(most, kept_head_bytes + 2 * kept_tail_bytes);
    auto stream = std::move(capture).finish();
    EXPECT_EQ(stream.head.size(), kept_head_bytes);
    EXPECT_EQ(stream.tail.size(), kept_tail_bytes);
    std::size_t sent = (flood + chunk.size() - 1) / chunk.size() * chunk.size();
    EXPECT_EQ(stream.left_out, sent - bound);
    std::string whole = repeated(chunk, 2 * bound / chunk.size() + 2);
    EXPECT_EQ(stream.head, whole.substr(0, kept_head_bytes));
    EXPECT_EQ(stream.tail, whole.substr(whole.size() - kept_tail_bytes));
}

TEST(BoundedOutput, LeftOutLine)
{
    EXPECT_EQ(left_out_line(1), "[… 1 byte of output left out …]");
    EXPECT_EQ(left_out_line(999), "[… 999 bytes of output left out …]");
    EXPECT_EQ(left_out_line(1000), "[… 1,000 bytes of output left out …]");
    EXPECT_EQ(left_out_line(19'871'234), "[… 19,871,234 bytes of output left out …]");
}

TEST(BoundedOutput, TextAroundTheGapKeepsWholeLinesAndCharacters)
{
    const std::string euro = "\xe2\x82\xac";
    struct Case {
        const char* name;
        CapturedStream stream;
        std::string text;
    };
    const Case cases[] = {
        { "nothing left out", { "  out\xff\n", "", 0 }, "  out\xef\xbf\xbd\n" },
        { "lines", { "line 1\nline 2 part", "ial\nline 9\n", 100 },
            "line 1\n[… 115 bytes of output left out …]\nline 9\n" },
        { "no line feed, a blank", { "alpha beta", "gamma delta", 10 },
            "alpha \n[… 20 bytes of output left out …]\ndelta" },
        // The gap cut a character in two on both sides.
        { "a character cut in two", { "aaa" + euro.substr(0, 2), euro.substr(2) + euro + "b", 5 },
            "aaa\n[… 8 bytes of output left out …]\n" + euro + "b" },
        { "only line feeds", { "\n", "\n", 3 }, "\n[… 4 bytes of output left out …]\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(stream_text(c.stream), c.text) << c.name;
}

TEST(BoundedOutput, MessageBound)
{
    const std::size_t bound = shown_head_scalars + shown_tail_scalars;
    const std::string euro = "\xe2\x82\xac";
    std::string lines;
    for (int i = 1; i <= 1000; ++i) {
        std::string number = std::to_string(i);
        lines += std::string(4 - number.size(), '0') + number + " abcdef\n";
    }
    auto line_range = [&](int first, int last) { return lines.substr((first - 1) * 12, (last - first + 1) * 12 - 1); };

    struct Case {
        const char* name;
        CapturedStream stream;
        std::string message;
    };
    const Case cases[] = {
        { "just under", { std::string(bound - 1, 'x'), "", 0 }, std::string(bound - 1, 'x') },
        { "at", { "\n " + std::string(bound, 'x') + " \n", "", 0 }, std::string(bound, 'x') },
        { "over", { std::string(bound + 1, 'x'), "", 0 },
            std::string(shown_head_scalars, 'x') + "\n[… 1 byte of output left out …]\n"
                + std::string(shown_tail_scalars, 'x') },
        { "at, in characters of three bytes", { repeated(euro, bound), "", 0 }, repeated(euro, bound) },
        { "over, in characters of three bytes", { repeated(euro, bound + 1), "", 0 },
            repeated(euro, shown_head_scalars) + "\n[… 3 bytes of output left out …]\n"
                + repeated(euro, shown_tail_scalars) },
        // 166 whole lines of 12 bytes at each end; the line feeds around the gap count as left out.
        { "whole lines", { lines, "", 0 },
            line_range(1, 166) + "\n[… 8,017 bytes of output left out …]\n" + line_range(835, 1000) },
        { "only white space", { " \n\t ", "", 0 }, "" },
        { "white space around a gap", { " \n", "\n ", 7 }, "[… 8 bytes of output left out …]" },
    };
    for (const auto& c : cases) {
        std::string message = stream_message(c.stream);
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_TRUE(is_valid_utf8(message)) << c.name;
    }
}

TEST(BoundedOutput, MessageAroundAGapLosesNoCredentials)
{
    // A URL cut in two by the gap, and whole ones on both sides of it.
    CapturedStream stream {
        "fatal: unable to access 'https://ada:s3cret@example.test/r.git/'\nretrying https://ada:s3",
        "cret@example.test/r.git\nfatal: gave up on https://ada:s3cret@example.test/r.git\n",
        1'000'000,
    };
    std::string message = stream_message(stream);
    EXPECT_EQ(message.find("ada"), std::string::npos) << message;
    EXPECT_EQ(message.find("s3"), std::string::npos) << message;
    EXPECT_EQ(message.find("cret"), std::string::npos) << message;
    EXPECT_TRUE(message.starts_with("fatal: unable to access 'https://example.test/r.git/'\n[… ")) << message;
    EXPECT_TRUE(message.ends_with(" of output left out …]\nfatal: gave up on https://example.test/r.git")) << message;
}

} // namespace
} // namespace lv::git
