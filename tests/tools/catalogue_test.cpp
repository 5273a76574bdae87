/*
 * Pins the tool catalogue sent to the model as exact JSON text, so that a change in wording, key
 * order or spacing shows up as a failure. The definitions are built for a shell name, turned into
 * JSON and dumped, then compared with a literal written out by hand. Further tests derive the text
 * for another shell from that literal, match the definitions with tool_names by position, and
 * check which shell name follows from a bash lookup.
 */
#include "agent/tools/tool_catalogue.hpp"

#include <gtest/gtest.h>

namespace lv::agent::tools {
namespace {

// Goes through the same steps for any shell name, so two results differ only where the definitions
// do.
std::string catalogue_text(std::string_view shell)
{
    return dump_json(Json(tool_catalogue_json(tool_definitions(shell))));
}

// Written out from the fixed texts, keys in byte order as the gateway body carries them.
const std::string expected_git_bash
    = R"([)"
      R"({"description":"Read a text file in the project. Returns numbered lines. Use offset and limit for long files.",)"
      R"("input_schema":{"properties":{"limit":{"description":"Number of lines to read. Defaults to 2000.","type":"integer"},)"
      R"("offset":{"description":"First line to read, starting at 1.","type":"integer"},)"
      R"("path":{"description":"Path relative to the project folder, using forward slashes.","type":"string"}},)"
      R"("required":["path"],"type":"object"},"name":"read_file"},)"
      R"({"description":"List the files and folders directly inside a project folder. Folders end with a slash.",)"
      R"("input_schema":{"properties":{"path":{"description":"Folder relative to the project. Empty for the project root.",)"
      R"("type":"string"}},"type":"object"},"name":"list_files"},)"
      R"({"description":"Find project files whose paths match a glob such as **/*.rs or src/**/test_*.py. Skips files ignored by Git.",)"
      R"("input_schema":{"properties":{"pattern":{"description":"Glob matched against paths relative to the project.",)"
      R"("type":"string"}},"required":["pattern"],"type":"object"},"name":"find_files"},)"
      R"({"description":"Search file contents with a regular expression. Returns path:line: text for each match. Skips files ignored by Git.",)"
      R"("input_schema":{"properties":{"glob":{"description":"Only search files whose paths match this glob, such as **/*.ts.",)"
      R"("type":"string"},"ignore_case":{"type":"boolean"},)"
      R"("path":{"description":"Folder to search, relative to the project. Defaults to the whole project.","type":"string"},)"
      R"("pattern":{"description":"Regular expression (RE2 syntax).","type":"string"}},"required":["pattern"],)"
      R"("type":"object"},"name":"search_files"},)"
      R"({"description":"Replace exact text in a file. old_text must appear exactly once unless replace_all is true. Read the file first. The user reviews the change before it is written.",)"
      R"("input_schema":{"properties":{"new_text":{"type":"string"},"old_text":{"type":"string"},)"
      R"("path":{"description":"Path relative to the project folder, using forward slashes.","type":"string"},)"
      R"("replace_all":{"type":"boolean"}},"required":["path","old_text","new_text"],"type":"object"},"name":"edit_file"},)"
      R"({"description":"Create a file or replace a file's whole content. Missing folders are created. The user reviews the change before it is written.",)"
      R"("input_schema":{"properties":{"content":{"type":"string"},)"
      R"("path":{"description":"Path relative to the project folder, using forward slashes.","type":"string"}},)"
      R"("required":["path","content"],"type":"object"},"name":"write_file"},)"
      R"({"description":"Run a command in Git Bash in the project folder and return its exit code and output. There is no interactive input, so avoid commands that prompt or open an editor. The user approves each command.",)"
      R"("input_schema":{"properties":{"command":{"type":"string"},)"
      R"("timeout_seconds":{"description":"Defaults to 120. At most 600.","type":"integer"}},"required":["command"],)"
      R"("type":"object"},"name":"run_command"}])";

// A deliberate change to a description or schema must be made in the literal as well, down to the
// last byte.
TEST(ToolCatalogue, MatchesTheFixedTextsByteForByte)
{
    EXPECT_EQ(catalogue_text("Git Bash"), expected_git_bash);
}

TEST(ToolCatalogue, ShellNameIsTheOnlyDifference)
{
    std::string powershell = catalogue_text("Windows PowerShell");
    std::string expected = expected_git_bash;
    // 25 is the length of "Run a command in Git Bash": 17 characters up to the name and 8 for the
    // name. If the phrase were missing, find would return npos and replace would throw.
    expected.replace(expected.find("Run a command in Git Bash"), 25, "Run a command in Windows PowerShell");
    EXPECT_EQ(powershell, expected);
    // Two separate calls must give equal text, so nothing may carry over from one build to the
    // next.
    EXPECT_EQ(catalogue_text("Git Bash"), catalogue_text("Git Bash"));
}

TEST(ToolCatalogue, NamesOrderAndRequiredKeys)
{
    auto definitions = tool_definitions("Bash");
    // Stops on a size mismatch, because the loop below indexes both lists and later lines rely on
    // fixed positions.
    ASSERT_EQ(definitions.size(), tool_names.size());
    for (std::size_t i = 0; i < definitions.size(); ++i)
        EXPECT_EQ(definitions[i].name, tool_names[i]);
    // A tool without mandatory arguments leaves the key out altogether; an empty list would fail
    // here.
    EXPECT_FALSE(definitions[1].input_schema.contains("required")); // list_files: no key, not []
    // Each property may carry only a type and a description. Adding, say, an enum or a default to
    // a schema fails this test, and the message names the property.
    for (const auto& definition : definitions)
        for (const auto& [key, value] : definition.input_schema["properties"].items())
            for (const auto& [member, _] : value.items())
                EXPECT_TRUE(member == "type" || member == "description") << key;
}

TEST(ToolCatalogue, PlatformShellNameFollowsTheBashLookup)
{
    // A found path selects the name Bash whatever the path is, and an empty optional selects
    // PowerShell.
    auto with_bash = tool_definitions_for_bash(std::string("/usr/bin/bash"));
    auto without = tool_definitions_for_bash(std::nullopt);
    // Index 6 is run_command, the last of the seven tools in the expected text. The trailing "in"
    // closes the name on the right, and the words before it on the left, so "Git Bash" or "Windows
    // PowerShell" would not match.
    EXPECT_NE(with_bash[6].description.find("Run a command in Bash in"), std::string::npos);
    EXPECT_NE(without[6].description.find("Run a command in PowerShell in"), std::string::npos);
}

} // namespace
} // namespace lv::agent::tools
