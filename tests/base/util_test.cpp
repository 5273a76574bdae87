/*
 * Pins the output of the base helpers: identifiers, digests, timestamps, UTF-8 handling and JSON
 * text. The tests use no fixture and share no state, so they can run alone or in any order. Where
 * a result is fixed it is compared byte for byte; ids and the current time vary, so those are
 * matched against a pattern instead.
 */
#include "util/json.hpp"
#include "util/sha256.hpp"
#include "util/timestamp.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

#include <gtest/gtest.h>
#include <initializer_list>
#include <regex>
#include <set>
#include <string_view>
#include <utility>

namespace lv {
namespace {

TEST(Uuid, IsLowercaseHyphenatedVersion4)
{
    // The fixed 4 is the version digit, and [89ab] is the variant digit, whose top two bits are
    // 10. regex_match has to cover the whole string, so extra text around an id fails too.
    std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto id = new_uuid();
        EXPECT_TRUE(std::regex_match(id, shape)) << id;
        seen.insert(id);
    }
    // The set drops duplicates, so 200 entries mean that no id came twice.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Sha256, MatchesKnownDigests)
{
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The explicit length keeps the zero byte; built from the bare literal, the string would end
    // after "a".
    EXPECT_EQ(sha256_hex(std::string("a\0b", 3)).size(), 64u);
}

TEST(Timestamp, FormatsUtcWithMilliseconds)
{
    using namespace std::chrono;
    // The last three digits, 345, become the fraction; the epoch case below shows that a zero
    // fraction is still written as .000.
    auto time = system_clock::time_point(milliseconds(1714555812345));
    EXPECT_EQ(format_timestamp(time), "2024-05-01T09:30:12.345Z");
    EXPECT_EQ(format_timestamp(system_clock::time_point(milliseconds(0))), "1970-01-01T00:00:00.000Z");
    EXPECT_TRUE(std::regex_match(timestamp_now(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
}

TEST(Utf8, Validity)
{
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        { "plain", true },
        { "\xc3\xa9", true },
        { "\xf0\x9f\x98\x80", true },
        { "\xc3", false }, // cut short
        { "\xc0\xaf", false }, // overlong
        { "\xed\xa0\x80", false }, // surrogate
        { "\xf4\x90\x80\x80", false }, // above U+10FFFF
        { "\xff", false },
        { std::string("a\0b", 3), true },
    };
    for (auto& c : cases)
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAndCountsScalars)
{
    EXPECT_EQ(trim_unicode("  hi  "), "hi");
    EXPECT_EQ(trim_unicode("\xc2\xa0\xe3\x80\x80x\xe2\x80\xa8"), "x"); // NBSP, ideographic space, line separator
    EXPECT_EQ(trim_unicode("\t\n"), "");
    EXPECT_EQ(trim_unicode("a b"), "a b");
    EXPECT_EQ(trim_unicode_start("\xc2\xa0 a b \xe3\x80\x80"), "a b \xe3\x80\x80");
    EXPECT_EQ(trim_unicode_end("\xc2\xa0 a b \xe3\x80\x80"), "\xc2\xa0 a b");
    EXPECT_EQ(trim_unicode_end("\xe2\x80\xa8"), "");
    // A broken sequence at the end is not white space and stays.
    EXPECT_EQ(trim_unicode_end("a\x80"), "a\x80");
    EXPECT_EQ(count_scalars("\xc3\xa9\xc3\xa9x"), 3u);
    // Lengths are in scalars: this input is five bytes but three scalars, so the first two take
    // four bytes.
    EXPECT_EQ(first_scalars("\xc3\xa9\xc3\xa9x", 2), "\xc3\xa9\xc3\xa9");
    EXPECT_EQ(first_scalars("ab", 5), "ab");
    EXPECT_EQ(last_scalars("x\xc3\xa9\xf0\x9f\x98\x80", 2), "\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(last_scalars("ab", 5), "ab");
    EXPECT_EQ(last_scalars("ab", 0), "");
}

TEST(Utf8, EncodesEachLengthOfScalar)
{
    // One scalar for each encoded length, from one byte to four, taken through both directions.
    for (auto [scalar, bytes] : std::initializer_list<std::pair<char32_t, std::string_view>> { { U'a', "a" },
             { U'\u00e9', "\xc3\xa9" }, { U'\u20ac', "\xe2\x82\xac" }, { U'\U0001F600', "\xf0\x9f\x98\x80" } }) {
        EXPECT_EQ(encode_scalar(scalar), bytes);
        std::size_t offset = 0;
        EXPECT_EQ(decode_scalar(bytes, offset), scalar);
    }
}

TEST(Utf8, ControlCharacters)
{
    EXPECT_TRUE(has_control_character("a\tb"));
    EXPECT_TRUE(has_control_character(std::string("\0", 1)));
    EXPECT_TRUE(has_control_character("\x7f"));
    EXPECT_TRUE(has_control_character("\xc2\x85")); // U+0085
    // U+00A0 comes just after the second control range, which ends at U+009F.
    EXPECT_FALSE(has_control_character("\xc2\xa0"));
    EXPECT_FALSE(has_control_character("plain text"));
}

TEST(Json, GenericValuesSortKeysRecordsKeepOrder)
{
    Json generic = Json::object();
    generic["b"] = 1;
    generic["a"] = 2;
    EXPECT_EQ(dump_json(generic), R"({"a":2,"b":1})");
    RecordJson record = RecordJson::object();
    record["b"] = 1;
    // The nested object keeps the sorted order it already had, while the outer record keeps b
    // before a.
    record["a"] = to_record_json(generic);
    EXPECT_EQ(dump_json(record), R"({"b":1,"a":{"a":2,"b":1}})");
}

TEST(Json, InvalidUtf8IsReplacedNotThrown)
{
    Json value = std::string("a\xff");
    // The stray byte becomes U+FFFD, which is ef bf bd in UTF-8.
    EXPECT_EQ(dump_json(value), "\"a\xef\xbf\xbd\"");
    EXPECT_FALSE(parse_json("{\"a\":").has_value());
    // A second value after the first is refused, but white space around a single value is
    // accepted.
    EXPECT_FALSE(parse_json("1 2").has_value());
    EXPECT_EQ(parse_json(" [1] ")->at(0), 1);
}

} // namespace
} // namespace lv
