// The gateway's message list built from stored histories, and the system prompt.

#include "agent/model_messages.hpp"
#include "agent/system_prompt.hpp"
#include "platform/platform_facts.hpp"

#include <gtest/gtest.h>

namespace lv::agent {
namespace {

using db::Block;
using db::Message;
using db::MessageStatus;
using db::Role;

// The ids are the same in every row, which does no harm because the provider's list carries
// neither.
Message row(Role role, std::string content, MessageStatus status = MessageStatus::Complete,
    std::optional<std::vector<Block>> blocks = std::nullopt)
{
    Message message;
    message.id = "m";
    message.conversation_id = "c";
    message.role = role;
    message.content = std::move(content);
    message.status = status;
    message.blocks = std::move(blocks);
    return message;
}

Message user(std::string text)
{
    return row(Role::User, std::move(text));
}
Message assistant(std::string text, MessageStatus status = MessageStatus::Complete)
{
    return row(Role::Assistant, std::move(text), status);
}
// The content is empty, so whatever appears in the expected list came from the blocks.
Message assistant_blocks(std::vector<Block> blocks)
{
    return row(Role::Assistant, "", MessageStatus::Complete, std::move(blocks));
}
Message tool(std::vector<Block> blocks)
{
    return row(Role::Tool, "", MessageStatus::Complete, std::move(blocks));
}
// The input is always {"path":"a.txt"}, which the expected strings below repeat. Only the id links
// a use to its result.
Block use(std::string id, std::string name = "read_file")
{
    return db::ToolUseBlock { std::move(id), std::move(name), Json { { "path", "a.txt" } } };
}
Block result(std::string id, std::string content = "ok", bool is_error = false)
{
    return db::ToolResultBlock { std::move(id), std::move(content), is_error };
}
Block text(std::string t)
{
    return db::TextBlock { std::move(t) };
}

// Object members come out in byte order of their names, not in the order they were set. The
// expected strings rely on this, for example "content" before "role".
std::string dump(const std::vector<Json>& messages)
{
    return dump_json(Json(messages));
}

// A slice of a tool_result object: it starts after the opening brace and stops before tool_use_id,
// so each case adds the id it expects. The position fits the byte order content, is_error,
// tool_use_id, type.
const std::string interrupted
    = R"("content":"The app stopped before this result was saved. Check the file or rerun the command before assuming it failed.","is_error":true)";

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct HistoryCase {
    const char* name;
    std::vector<Message> history;
    bool tools_on;
    std::string expected;
};

class BuildMessages : public ::testing::TestWithParam<HistoryCase> { };

TEST_P(BuildMessages, GivesTheExpectedList)
{
    // Compares the whole list as text, so a change in order, merging or an extra member fails the
    // case.
    EXPECT_EQ(dump(build_provider_messages(GetParam().history, GetParam().tools_on)), GetParam().expected);
}

// The cases pin two rules of the list: neighbouring messages of one role merge, and with tools on
// each tool use is answered in the user message right after it. In
// MissingResultIsInterruptedAfterTheRealOne the assistant uses A and B but only A has a result, so
// the user message holds "ok" for A and then the interrupted text for B. A result is kept once and
// only for a pending id: of A, A and Z with just A pending, the first A remains. With tools off,
// uses become text and results are left out.
INSTANTIATE_TEST_SUITE_P(Histories, BuildMessages,
    ::testing::Values(HistoryCase { "OneUserRow", { user("hi") }, true,
                          R"([{"content":[{"text":"hi","type":"text"}],"role":"user"}])" },
        HistoryCase { "UserTextUnchanged", { user("  spaced  ") }, false,
            R"([{"content":[{"text":"  spaced  ","type":"text"}],"role":"user"}])" },
        HistoryCase { "FailedAndCancelledRowsSkippedAndUsersMerge",
            { user("a"), assistant("x", MessageStatus::Failed), user("b"), assistant("y", MessageStatus::Cancelled),
                user("c") },
            true,
            R"([{"content":[{"text":"a","type":"text"},{"text":"b","type":"text"},{"text":"c","type":"text"}],"role":"user"}])" },
        HistoryCase { "BlankAssistantGivesNoMessage", { user("a"), assistant(" \n\u3000"), user("b") }, true,
            R"([{"content":[{"text":"a","type":"text"},{"text":"b","type":"text"}],"role":"user"}])" },
        HistoryCase { "ConsecutiveAssistantsMerge", { user("a"), assistant("x"), assistant("y") }, true,
            R"([{"content":[{"text":"a","type":"text"}],"role":"user"},{"content":[{"text":"x","type":"text"},{"text":"y","type":"text"}],"role":"assistant"}])" },
        HistoryCase { "SystemRowsLeftOut", { row(Role::System, "<environment>"), user("a") }, true,
            R"([{"content":[{"text":"a","type":"text"}],"role":"user"}])" },
        HistoryCase { "MissingResultIsInterruptedAfterTheRealOne",
            { user("a"), assistant_blocks({ text("Reading."), use("A"), use("B") }), tool({ result("A") }) }, true,
            R"([{"content":[{"text":"a","type":"text"}],"role":"user"},{"content":[{"text":"Reading.","type":"text"},{"id":"A","input":{"path":"a.txt"},"name":"read_file","type":"tool_use"},{"id":"B","input":{"path":"a.txt"},"name":"read_file","type":"tool_use"}],"role":"assistant"},{"content":[{"content":"ok","is_error":false,"tool_use_id":"A","type":"tool_result"},{)"
                + interrupted + R"(,"tool_use_id":"B","type":"tool_result"}],"role":"user"}])" },
        HistoryCase { "InterruptedResultComesBeforeTheNextUserText",
            { user("a"), assistant_blocks({ use("A") }), user("b") }, true,
            R"([{"content":[{"text":"a","type":"text"}],"role":"user"},{"content":[{"id":"A","input":{"path":"a.txt"},"name":"read_file","type":"tool_use"}],"role":"assistant"},{"content":[{)"
                + interrupted
                + R"(,"tool_use_id":"A","type":"tool_result"},{"text":"b","type":"text"}],"role":"user"}])" },
        HistoryCase { "HistoryEndingOnToolUseIsClosed", { user("a"), assistant_blocks({ use("A") }) }, true,
            R"([{"content":[{"text":"a","type":"text"}],"role":"user"},{"content":[{"id":"A","input":{"path":"a.txt"},"name":"read_file","type":"tool_use"}],"role":"assistant"},{"content":[{)"
                + interrupted + R"(,"tool_use_id":"A","type":"tool_result"}],"role":"user"}])" },
        HistoryCase { "InterruptedBeforeAnAssistantRow", { user("a"), assistant_blocks({ use("A") }), assistant("x") },
            true,
            R"([{"content":[{"text":"a","type":"text"}],"role":"user"},{"content":[{"id":"A","input":{"path":"a.txt"},"name":"read_file","type":"tool_use"}],"role":"assistant"},{"content":[{)"
                + interrupted
                + R"(,"tool_use_id":"A","type":"tool_result"}],"role":"user"},{"content":[{"text":"x","type":"text"}],"role":"assistant"}])" },
        HistoryCase { "DuplicateAndUnknownResultsDropped",
            { user("a"), assistant_blocks({ use("A") }),
                tool({ result("A", "first"), result("A", "second"), result("Z"), text("stray") }) },
            true,
            R"([{"content":[{"text":"a","type":"text"}],"role":"user"},{"content":[{"id":"A","input":{"path":"a.txt"},"name":"read_file","type":"tool_use"}],"role":"assistant"},{"content":[{"content":"first","is_error":false,"tool_use_id":"A","type":"tool_result"}],"role":"user"}])" },
        HistoryCase { "ToolRowWithNothingPendingGivesNothing", { user("a"), assistant("x"), tool({ result("A") }) },
            true,
            R"([{"content":[{"text":"a","type":"text"}],"role":"user"},{"content":[{"text":"x","type":"text"}],"role":"assistant"}])" },
        HistoryCase { "BlankTextBlocksDropped",
            { user("a"), assistant_blocks({ text("  "), use("A") }), tool({ result("A") }) }, true,
            R"([{"content":[{"text":"a","type":"text"}],"role":"user"},{"content":[{"id":"A","input":{"path":"a.txt"},"name":"read_file","type":"tool_use"}],"role":"assistant"},{"content":[{"content":"ok","is_error":false,"tool_use_id":"A","type":"tool_result"}],"role":"user"}])" },
        HistoryCase { "ToolsOffShowsToolUseAsTextAndSendsNoResults",
            { user("a"), assistant_blocks({ text("Reading."), use("A") }), tool({ result("A") }), user("b") }, false,
            R"([{"content":[{"text":"a","type":"text"}],"role":"user"},{"content":[{"text":"Reading.","type":"text"},{"text":"[Used read_file with {\"path\":\"a.txt\"}]","type":"text"}],"role":"assistant"},{"content":[{"text":"b","type":"text"}],"role":"user"}])" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockToValue, ToolsOffResultKeepsTwoThousandScalars)
{
    std::string content = std::string(1999, 'x') + "\xC3\xA9" + "y"; // 2,001 scalars, the 2,000th two bytes long
    // With tools off the result becomes a plain text block, since there is no tool use it could
    // refer to.
    auto value = block_to_value(result("A", content, true), false);
    // Stops the test here when there is no value, because the lines below dereference it.
    ASSERT_TRUE(value);
    // The limit counts scalars, not bytes: 1,999 x and the two-byte letter are 2,000 scalars in
    // 2,001 bytes, and only the y is cut. A limit in bytes would split that letter and leave
    // invalid UTF-8. The "[Result]" line is not counted.
    EXPECT_EQ((*value)["text"], "[Result]\n" + std::string(1999, 'x') + "\xC3\xA9");
    EXPECT_EQ((*value)["type"], "text");
    EXPECT_EQ(value->size(), 2u); // is_error is not shown
}

TEST(BlockToValue, ToolsOnWritesEveryFieldInByteOrder)
{
    // With tools on, the error flag is kept as its own member, and this short content passes
    // unchanged.
    EXPECT_EQ(dump_json(*block_to_value(result("A", "out", true), true)),
        R"({"content":"out","is_error":true,"tool_use_id":"A","type":"tool_result"})");
}

TEST(PushProviderMessage, EmptyContentAppendsNothing)
{
    std::vector<Json> messages;
    // A message whose blocks were all dropped must not reach the list as an empty one.
    push_provider_message(messages, "user", {});
    EXPECT_TRUE(messages.empty());
}

Message system_row(std::string content)
{
    return row(Role::System, std::move(content));
}

TEST(SystemPrompt, PartsByToolsAndSkills)
{
    // Built for the platform the test runs on, so the comparisons below don't depend on its
    // wording.
    std::string instruction = instruction_text(platform::platform_name());
    // The environment part of the prompt comes from the system row in the history; the message
    // list leaves such rows out.
    std::vector<Message> history { system_row("<environment>\nX\n</environment>"), user("a") };
    // With tools off, neither the instruction nor the stored environment is used. Nothing is left,
    // so there is no prompt at all, which differs from an empty one.
    EXPECT_EQ(build_system_prompt(history, false, std::nullopt), std::nullopt);
    EXPECT_EQ(build_system_prompt(history, false, std::string("SKILLS")), "SKILLS");
    // Without a system row the instruction stands alone, with no blank line after it.
    EXPECT_EQ(build_system_prompt({ user("a") }, true, std::nullopt), instruction);
    // The order is instruction, environment, skills, with one blank line between the parts.
    EXPECT_EQ(build_system_prompt(history, true, std::string("SKILLS")),
        instruction + "\n\n<environment>\nX\n</environment>\n\nSKILLS");
    EXPECT_EQ(build_system_prompt(history, false, std::string("")), ""); // an empty section is still a prompt
}

TEST(SystemPrompt, InstructionNamesThePlatform)
{
    // The full text is pinned, so any change to the prompt's wording has to be made here as well.
    // The platform name goes in as given.
    EXPECT_EQ(instruction_text("Linux"),
        "You are Lumavell, a coding assistant working in the user's project on their Linux computer. Use the tools to "
        "read, search, and change files and to run commands. Paths are relative to the project folder. Read a file "
        "before you edit it, and keep changes to what the user asked for. The user approves each file change and "
        "command. If they decline one, stop and wait for their instructions. Commands have no interactive input, so "
        "avoid ones that prompt or open an editor. When you finish, say briefly what you changed.");
}

TEST(EnvironmentBlock, LinesAndGitSummary)
{
    // The fields are folder, platform, shell, date and git summary. Without a summary the whole
    // git section is missing, tags included.
    EnvironmentFacts facts { "/home/u/proj", "Linux", "Bash", "2024-02-05", std::nullopt };
    EXPECT_EQ(environment_block_text(facts),
        "<environment>\nProject folder: /home/u/proj\nPlatform: Linux\nShell for run_command: Bash\nDate: "
        "2024-02-05\n</environment>");
    // The summary ends in a line feed, yet no blank line may appear before the closing tag.
    facts.git_summary = "Branch: main\n";
    EXPECT_EQ(environment_block_text(facts),
        "<environment>\nProject folder: /home/u/proj\nPlatform: Linux\nShell for run_command: Bash\nDate: "
        "2024-02-05\n</environment>\n<git>\nBranch: main\n</git>");
    // The line that project_folder_line builds must occur in the block exactly, so the two
    // functions have to change together.
    EXPECT_NE(environment_block_text(facts).find(project_folder_line("/home/u/proj")), std::string::npos);
}

TEST(EnvironmentBlock, UtcDate)
{
    using namespace std::chrono;
    // 1707091200 is 19,758 whole days after 1970-01-01, so it is midnight UTC itself and already
    // belongs to the new day. One second less gives the day before.
    EXPECT_EQ(utc_date_text(system_clock::time_point(seconds(1707091200))), "2024-02-05");
    EXPECT_EQ(utc_date_text(system_clock::time_point(seconds(1707091200 - 1))), "2024-02-04");
    // Times before 1970 are held at the first day. Without that limit, 400 days earlier would give
    // 1968-11-27.
    EXPECT_EQ(utc_date_text(system_clock::time_point(seconds(-86400 * 400))), "1970-01-01");
    // 2000 is a leap year because it divides by 400, although it also divides by 100.
    EXPECT_EQ(utc_date_text(system_clock::time_point(seconds(951782400))), "2000-02-29");
}

TEST(PlatformFacts, ShellFollowsTheBashLookup)
{
    // The name follows only from whether a bash path was found: nullopt gives PowerShell even
    // here, where the platform is Linux.
    EXPECT_EQ(platform::command_shell_name(std::string("/usr/bin/bash")), "Bash");
    EXPECT_EQ(platform::command_shell_name(std::nullopt), "PowerShell");
    // Ties this test to Linux; on another platform it fails.
    EXPECT_EQ(platform::platform_name(), "Linux");
}

} // namespace
} // namespace lv::agent
