/*
 * Checks command lookup and argument reading inside the test process. The reader tests build a
 * CommandCall from literal JSON, hand it to ArgReader and look at either the typed value or the
 * rejection, whose JSON value is unwrapped to text so that the wording can be compared. The lookup
 * tests ask find_command for names and walk the command table itself. Nothing here opens a store
 * or starts a harness process, and the tests share no state, so they can run in any order.
 */
#include "app/arg_reader.hpp"
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

namespace lv::app {
namespace {

// The arguments pass through Json::parse, so a case keeps the JSON type it spells: 80, 80.0 and
// "80" reach the reader as three different types.
CommandCall call_with(std::string name, std::string_view args)
{
    CommandCall call;
    call.name = std::move(name);
    call.args = Json::parse(args);
    return call;
}

std::string rejection(const Rejection& rejected)
{
    return rejected.value.get<std::string>();
}

TEST(ArgReader, SixteenBitIntegers)
{
    // 65535 is the largest value that fits. A plain narrowing cast would turn 65536 into 0, 70000
    // into 4464 and -1 into 65535, so these must be rejected by range before any conversion.
    struct Case {
        const char* args;
        std::optional<std::uint16_t> value; // none: rejected
    } cases[] = {
        { R"({"cols":0})", 0 },
        { R"({"cols":80})", 80 },
        { R"({"cols":65535})", 65535 },
        { R"({"cols":65536})", std::nullopt },
        { R"({"cols":70000})", std::nullopt },
        { R"({"cols":-1})", std::nullopt },
        { R"({"cols":80.0})", std::nullopt },
        { R"({"cols":"80"})", std::nullopt },
        { R"({"cols":null})", std::nullopt },
        { R"({"cols":true})", std::nullopt },
    };
    for (auto& c : cases) {
        auto call = call_with("terminal_resize", c.args);
        auto read = ArgReader(call).u16("cols");
        if (c.value) {
            ASSERT_TRUE(read) << c.args;
            EXPECT_EQ(*read, *c.value);
        } else {
            ASSERT_FALSE(read) << c.args;
            EXPECT_TRUE(rejection(read.error()).starts_with("invalid args `cols` for command `terminal_resize`: "))
                << rejection(read.error());
        }
    }
    // Keys match by exact case, so `Cols` leaves `cols` missing, and a missing key has a fixed
    // text that can be compared whole.
    auto call = call_with("terminal_resize", R"({"Cols":1})");
    EXPECT_EQ(rejection(ArgReader(call).u16("cols").error()),
        "invalid args `cols` for command `terminal_resize`: command terminal_resize missing required key cols");
}

TEST(ArgReader, StringsBooleansAndOptionalStrings)
{
    auto call = call_with("x_command", R"({"s":"  raw ","b":false,"o":null,"n":5,"t":"true"})");
    ArgReader args(call);
    EXPECT_EQ(args.string("s").value(), "  raw "); // taken unchanged
    EXPECT_EQ(args.boolean("b").value(), false);
    // Null and an absent key both read as no value, while a number under the same reader is still
    // rejected further down.
    EXPECT_EQ(args.optional_string("o").value(), std::nullopt);
    EXPECT_EQ(args.optional_string("missing").value(), std::nullopt);
    EXPECT_EQ(args.optional_string("s").value(), "  raw ");
    EXPECT_TRUE(rejection(args.string("n").error()).starts_with("invalid args `n` for command `x_command`: "));
    EXPECT_TRUE(rejection(args.boolean("t").error()).starts_with("invalid args `t` for command `x_command`: "));
    EXPECT_TRUE(rejection(args.optional_string("n").error()).starts_with("invalid args `n` for command `x_command`: "));
}

TEST(Dispatcher, RegistersTheChatCommandsOnTheMainThreadAndTheSnapshotAsATask)
{
    for (auto name : { "search_conversations", "create_conversation", "rename_conversation", "move_conversation",
             "set_conversation_pinned", "delete_conversation", "list_messages", "set_theme", "list_permission_rules",
             "delete_permission_rule" }) {
        auto spec = find_command(name);
        ASSERT_NE(spec, nullptr) << name;
        EXPECT_EQ(spec->runs, Runs::MainThread) << name;
    }
    auto snapshot = find_command("workspace_snapshot");
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->runs, Runs::Task);
}

TEST(Dispatcher, NamesMatchByteForByte)
{
    // Near misses: changed case, one byte too few, one too many, a trailing space and the empty
    // name.
    for (auto name : { "workspace_Snapshot", "Workspace_snapshot", "list_skill", "set_them", "set_theme ", "",
             "set_conversation_pinned_", "WORKSPACE_SNAPSHOT" })
        EXPECT_EQ(find_command(name), nullptr) << name;
    EXPECT_EQ(command_not_found("workspace_Snapshot"), "Command workspace_Snapshot not found");
}

TEST(Dispatcher, EveryNameIsSevenToTwentyThreeBytesAndUnique)
{
    std::set<std::string_view> seen;
    for (auto& spec : command_table()) {
        EXPECT_GE(spec.name.size(), 7u) << spec.name;
        EXPECT_LE(spec.name.size(), 23u) << spec.name;
        // insert reports false in `second` when the name is already in the set, which is how a
        // duplicate shows up.
        EXPECT_TRUE(seen.insert(spec.name).second) << spec.name;
    }
}

} // namespace
} // namespace lv::app
