// Reading JSON from outside: the nesting bound, unpaired surrogate escapes, and what a text that
// cannot be read still says about itself.

#include "util/json.hpp"
#include "util/json_scan.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace lv {
namespace {

std::string nested_arrays(std::size_t depth, std::string_view inner = "1")
{
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

std::string nested_objects(std::size_t depth)
{
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += R"({"a":)";
    return text + "1" + std::string(depth, '}');
}

TEST(JsonDepth, ValuesNestedBeyondTheBoundAreRefusedBeforeAnyValueIsBuilt)
{
    struct Case {
        std::string text;
        bool readable;
    };
    const Case cases[] = {
        { "1", true },
        { "[]", true },
        { nested_arrays(max_json_depth), true },
        { nested_objects(max_json_depth), true },
        { nested_arrays(max_json_depth + 1), false },
        { nested_objects(max_json_depth + 1), false },
        { "[" + nested_arrays(max_json_depth - 1, R"({"a":[]})") + "]", false },
        // Brackets inside strings, escaped quotes included, are text.
        { "[\"" + std::string(5000, '[') + "\\\"" + std::string(5000, '{') + "\"]", true },
        { nested_arrays(100000), false },
        // Unbalanced text is left to the parser.
        { std::string(100000, ']'), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_json(c.text).has_value(), c.readable) << c.text.substr(0, 80);
    EXPECT_TRUE(json_depth_within(nested_arrays(2000), 2000));
    EXPECT_FALSE(json_depth_within(nested_arrays(2001), 2000));
    EXPECT_TRUE(parse_json(nested_arrays(2000), { .max_depth = 2000 }).has_value());
}

TEST(JsonDepth, TheDeepestValueTheProgramHoldsSurvivesEveryRecursiveStepOnAThread)
{
    // A stored block list is read up to the store's 2,000 levels; a request wraps it in four more.
    // Copies, comparisons and writing recurse, and at that depth stay well within a thread's stack.
    constexpr std::size_t deepest = 2000 + 4;
    auto value = parse_json(nested_objects(deepest), { .max_depth = deepest }).value();
    std::string text;
    std::thread([&] {
        Json copy = value;
        RecordJson record = to_record_json(copy);
        EXPECT_EQ(copy, value);
        text = dump_json(record);
    }).join();
    EXPECT_EQ(text, nested_objects(deepest));
}

TEST(JsonSurrogates, UnpairedHalvesReadAsTheReplacementCharacter)
{
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string_view text;
        std::string value; // the one string the text holds
    };
    const Case cases[] = {
        { R"(["\ud83d"])", replacement },
        { R"(["\ude00"])", replacement },
        { R"(["\ud83d\ud83d"])", replacement + replacement },
        { R"(["a\uD83Db"])", "a" + replacement + "b" },
        { R"(["\ud83d\u0041"])", replacement + "A" },
        { R"(["\ude00\ud83d\ude00"])", replacement + "\xF0\x9F\x98\x80" },
        { R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80" },
        // An escaped backslash makes the rest plain text.
        { R"(["\\ud83d"])", "\\ud83d" },
        { R"(["\"\ud83d"])", "\"" + replacement },
    };
    for (const auto& c : cases) {
        auto value = parse_json(c.text, { .replace_unpaired_surrogates = true });
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(value->at(0), c.value) << c.text;
    }
    auto key = parse_json(R"({"\ud83d":1})", { .replace_unpaired_surrogates = true });
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->contains(replacement));
    // Without the option the strict reading stands, and text without a half is not copied.
    EXPECT_FALSE(parse_json(R"(["\ud83d"])"));
    EXPECT_FALSE(replace_unpaired_surrogates(R"(["\ud83d\ude00", "\\ud800", "ok"])"));
    EXPECT_EQ(replace_unpaired_surrogates(R"(["\ud800"])"), std::optional<std::string>(R"(["\uFFFD"])"));
}

TEST(JsonLeadingMembers, ScalarsBeforeTheFirstFaultAreKept)
{
    struct Case {
        std::string text;
        Json members;
    };
    const Case cases[] = {
        { R"({"t":"invoke","page":"p","id":7,"args":{"x":"\xff"}})",
            { { "t", "invoke" }, { "page", "p" }, { "id", 7 } } },
        { R"({"id":1,"args":)" + nested_arrays(100000), { { "id", 1 } } },
        { R"({"id":1,"args":{"id":2,"deep":[3]},"cmd":"x")", { { "id", 1 }, { "cmd", "x" } } },
        { R"({"id":)", Json::object() },
        { "[1,2]", Json::object() },
        { "7", Json::object() },
        { "", Json::object() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(leading_scalar_members(c.text), c.members) << c.text.substr(0, 80);
}

} // namespace
} // namespace lv
