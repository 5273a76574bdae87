// The JSON string writer against the library's own writer, which the records go through.

#include "util/json.hpp"
#include "util/json_text.hpp"

#include <array>
#include <gtest/gtest.h>
#include <limits>

namespace lv {
namespace {

std::string written(std::string_view text)
{
    std::string out;
    append_json_string(out, text);
    return out;
}

// The reference side: the same bytes go through a RecordJson and the library's dump.
std::string dumped(std::string_view text)
{
    return dump_json(RecordJson(std::string(text)));
}

TEST(JsonText, EscapesAndReplacesByTheRules)
{
    // The text is a std::string so that it can hold a NUL byte, with the length 3 passed
    // explicitly. Malformed UTF-8 becomes U+FFFD: the cut-off F0 9F 98 is one valid beginning and
    // gives one, while in ED A0 80 the A0 may not follow ED, so each byte gives its own, three in
    // all.
    struct Case {
        std::string text, json;
    } cases[] = {
        { "", R"("")" },
        { "plain words / </script>", R"("plain words / </script>")" },
        { "\"\\", R"("\"\\")" },
        { std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")" },
        { "\b\t\n\x0b\f\r", R"("\b\t\n\u000b\f\r")" },
        { "\x7f \u2028 \u2029 é 😀", "\"\x7f \u2028 \u2029 é 😀\"" },
        { "\x80", "\"\uFFFD\"" },
        { "\xC0\x80", "\"\uFFFD\uFFFD\"" },
        { "\xE2\x82"
          "A",
            "\"\uFFFDA\"" },
        { "\xF0\x9F\x98", "\"\uFFFD\"" },
        { "\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\"" },
        { "\xF4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\"" },
        { "\xE0\xA0\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "\"\xE0\xA0\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.text), c.json) << c.json;
        EXPECT_EQ(written(c.text), dumped(c.text)) << c.json;
    }
}

TEST(JsonText, AppendsToWhatIsThere)
{
    std::string out = "[";
    append_json_string(out, "a\"");
    out += ",";
    // The smallest value has no positive counterpart in 64 bits, so a writer that simply negates
    // it would overflow.
    append_json_integer(out, std::numeric_limits<std::int64_t>::min());
    out += ",";
    append_json_integer(out, std::numeric_limits<std::int64_t>::max());
    out += ",";
    append_json_integer(out, 0);
    // The earlier "[" and commas must survive each call; no closing bracket was appended, so none
    // is expected.
    EXPECT_EQ(out, R"(["a\"",-9223372036854775808,9223372036854775807,0)");
}

// Every text of one or two bytes, and every lead byte of a longer sequence followed by the bytes
// at the edges of the ranges a sequence allows, each shifted across the sixteen-byte blocks and
// eight-byte words the writer reads.
TEST(JsonText, MatchesTheLibraryOverEverySequenceShape)
{
    int differences = 0;
    auto check = [&](const std::string& text) {
        if (written(text) == dumped(text)) return;
        // Every difference is counted but only the first ten are printed, so a broad failure stays
        // readable.
        if (++differences <= 10) ADD_FAILURE() << ::testing::PrintToString(text);
    };
    for (int first = 0; first < 256; ++first) {
        check(std::string(1, static_cast<char>(first)));
        for (int second = 0; second < 256; ++second)
            check(std::string { static_cast<char>(first), static_cast<char>(second) });
    }
    // Quote and backslash need escaping; 7F/80 and BF/C0 border the continuation bytes; 8F/90 and
    // 9F/A0 are where the second byte's range is cut for the leads F0, F4, E0 and ED.
    constexpr std::array<unsigned char, 14> edges
        = { 0x00, 0x22, 0x5C, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xE0, 0xF0, 0xFF };
    // Runs on across all 64 * 14 * 14 * 14 = 175616 texts. The padding cycles through 0 to 18
    // bytes, and as 19 shares no factor with 14, the same tail meets different offsets.
    std::size_t shift = 0;
    for (int lead = 0xC0; lead < 0x100; ++lead)
        for (unsigned char second : edges)
            for (unsigned char third : edges)
                for (unsigned char fourth : edges) {
                    std::string text(shift++ % 19, 'a');
                    text += { static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                        static_cast<char>(fourth) };
                    // Plain bytes after the sequence show that the writer picks up again at the
                    // right place.
                    text += "bcdefghij";
                    check(text);
                }
    EXPECT_EQ(differences, 0);
}

TEST(JsonText, MemberHeads)
{
    // The first head opens the object and later ones start with the comma, names already escaped,
    // so only values and the closing brace remain to be added.
    auto heads = member_heads(std::array<std::string_view, 3> { "id", "say \"hi\"", "x" });
    EXPECT_EQ(heads[0], R"({"id":)");
    EXPECT_EQ(heads[1], R"(,"say \"hi\"":)");
    EXPECT_EQ(heads[2], R"(,"x":)");
}

} // namespace
} // namespace lv
