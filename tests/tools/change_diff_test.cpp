/*
 * Checks the diff builder against GNU diff itself: the table test writes both texts of a case into
 * a temporary folder, runs the real program on them and expects unified_diff to give the same
 * bytes. The other tests pin the header lines, the empty result for equal texts and the message
 * with which build_change_diff refuses a diff that is too large.
 */
#include "agent/tools/change_diff.hpp"
#include "support/temp_folder.hpp"
#include "tool_fixture.hpp"

#include <gtest/gtest.h>

namespace lv::agent::tools {
namespace {

std::string lines(int from, int to)
{
    std::string out;
    for (int i = from; i <= to; ++i)
        out += "line " + std::to_string(i) + "\n";
    return out;
}

// GNU diff's own output for the same pair, with both labels set to the path.
std::string gnu_diff(const testing::TempFolder& folder, std::string_view old_text, std::string_view new_text)
{
    folder.write("old", old_text);
    folder.write("new", new_text);
    // Without -a, diff would only report that binary files differ for the NUL byte case. The
    // labels replace file names and time stamps in the header, so the output depends on the texts
    // alone.
    return testing::shell_output(folder.path(), "diff -u -a --label P --label P old new");
}

TEST(ChangeDiff, MatchesGnuDiffOnATableOfFiles)
{
    std::string twenty = lines(1, 20);
    // The piece to replace must occur in the text: otherwise find gives npos and replace throws.
    auto replace = [](std::string text, std::string_view from, std::string_view to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        std::string_view name;
        std::string old_text;
        std::string new_text;
    };
    const Case cases[] = {
        { "one line changed", "a\nb\nc\n", "a\nB\nc\n" },
        { "no final newline on both sides", "a\nb\nc", "a\nb\nd" },
        { "final newline added", "a\nb\nc", "a\nb\nc\n" },
        { "final newline removed", "a\nb\nc\n", "a\nb\nc" },
        { "empty old", "", "x\ny\n" },
        { "empty new", "x\ny\n", "" },
        { "single line without newline", "x", "y" },
        { "insert at the top", "1\n2\n3\n", "0\n1\n2\n3\n" },
        { "insert in the middle", lines(1, 10), replace(lines(1, 10), "line 6\n", "new\nline 6\n") },
        { "delete in the middle", lines(1, 10), replace(lines(1, 10), "line 5\n", "") },
        { "hunks 5 apart merge", twenty, replace(replace(twenty, "line 5\n", "five\n"), "line 11\n", "eleven\n") },
        { "hunks 6 apart merge", twenty, replace(replace(twenty, "line 5\n", "five\n"), "line 12\n", "twelve\n") },
        { "hunks 7 apart split", twenty, replace(replace(twenty, "line 5\n", "five\n"), "line 13\n", "x\n") },
        { "carriage returns kept", "a\rb\nc\r\n", "a\rB\nc\r\n" },
        { "crlf file", "one\r\ntwo\r\nthree\r\n", "one\r\n2\r\nthree\r\n" },
        { "nul byte", std::string("a\0b\nc\n", 6), std::string("a\0B\nc\n", 6) },
        { "multibyte", "caf\xC3\xA9\n\xE2\x94\x80\n", "cafe\n\xE2\x94\x80\n" },
        { "everything replaced", lines(1, 50), lines(51, 80) },
        { "last line changed without newline", lines(1, 8) + "end", lines(1, 8) + "END" },
    };
    testing::TempFolder folder;
    for (const auto& c : cases) {
        EXPECT_EQ(unified_diff("P", c.old_text, c.new_text), gnu_diff(folder, c.old_text, c.new_text)) << c.name;
    }
}

TEST(ChangeDiff, HeadersNameThePathAndEqualTextsGiveNothing)
{
    EXPECT_EQ(unified_diff("src/a b.rs", "x\n", "y\n"), "--- src/a b.rs\n+++ src/a b.rs\n@@ -1 +1 @@\n-x\n+y\n");
    EXPECT_EQ(unified_diff("a", "same\n", "same\n"), "");
    EXPECT_EQ(build_change_diff("a", "", "").value(), "");
}

TEST(ChangeDiff, TooLargeReportsWholeKibibytes)
{
    std::string big;
    while (big.size() < 200000)
        big += "0123456789abcdef\n";
    auto refused = build_change_diff("f", "", big);
    ASSERT_FALSE(refused);
    // The text is 11765 lines of 17 bytes, and each gains a plus sign: 211,770 bytes and a short
    // header, which the division rounds down to 206 KiB.
    std::size_t size = unified_diff("f", "", big).size();
    EXPECT_EQ(refused.error(),
        "This change is too large to review in one step (" + std::to_string(size / 1024)
            + " KiB of diff). Make it in smaller edits of up to 64 KiB each.");
}

} // namespace
} // namespace lv::agent::tools
