/*
 * Describes the agent's tools as definitions with a name, a description and a JSON schema of their
 * input, and converts them to JSON. The shell name is looked up first and passed into the list,
 * where it changes only the text of run_command. Each input schema is put together from two small
 * helpers, and the conversion keeps the order of the list. Limits and defaults are told in the
 * descriptions alone; the schemas hold no numeric bounds.
 */
#include "agent/tools/tool_catalogue.hpp"

#include "platform/platform_facts.hpp"

namespace lv::agent::tools {

namespace {

constexpr std::string_view path_description = "Path relative to the project folder, using forward slashes.";

// Without a description the key is left out altogether instead of being set to null, as for
// old_text, whose meaning the tool's own description gives.
Json property(std::string_view type, std::optional<std::string_view> description = std::nullopt)
{
    Json schema = Json::object();
    schema["type"] = type;
    if (description) schema["description"] = *description;
    return schema;
}

// `required` names the properties a call must supply. With none given the key is absent, which
// leaves every property optional, as in list_files.
Json schema(Json properties, std::optional<std::vector<std::string>> required)
{
    Json out = Json::object();
    out["type"] = "object";
    out["properties"] = std::move(properties);
    if (required) out["required"] = *required;
    return out;
}

std::string command_description(std::string_view shell_name)
{
    return "Run a command in " + std::string(shell_name)
        + " in the project folder and return its exit code and output. There is no interactive input, so avoid "
          "commands that prompt or open an editor. The user approves each command.";
}

} // namespace

std::vector<ToolDefinition> tool_definitions(std::string_view shell_name)
{
    // One schema value serves read_file, edit_file and write_file, so a change to the path wording
    // reaches all three. The folder tools describe their path separately because it may be empty
    // or left out.
    const Json shared_path = property("string", path_description);
    std::vector<ToolDefinition> out;
    out.push_back(
        { "read_file", "Read a text file in the project. Returns numbered lines. Use offset and limit for long files.",
            schema({ { "path", shared_path }, { "offset", property("integer", "First line to read, starting at 1.") },
                       { "limit", property("integer", "Number of lines to read. Defaults to 2000.") } },
                std::vector<std::string> { "path" }) });
    out.push_back(
        { "list_files", "List the files and folders directly inside a project folder. Folders end with a slash.",
            schema({ { "path", property("string", "Folder relative to the project. Empty for the project root.") } },
                std::nullopt) });
    out.push_back({ "find_files",
        "Find project files whose paths match a glob such as **/*.rs or src/**/test_*.py. Skips files ignored by Git.",
        schema({ { "pattern", property("string", "Glob matched against paths relative to the project.") } },
            std::vector<std::string> { "pattern" }) });
    // The properties correspond to the SearchFiles fields that search_files_tool reads, and only
    // the pattern is required. The glob is tested against the path from the project folder even
    // when `path` narrows the search: with `path` set to "src", a file is tested as "src/a.ts",
    // not "a.ts".
    out.push_back({ "search_files",
        "Search file contents with a regular expression. Returns path:line: text for each match. Skips files ignored "
        "by Git.",
        schema(
            { { "pattern", property("string", "Regular expression (" + std::string(regex_syntax_name) + " syntax).") },
                { "path",
                    property("string", "Folder to search, relative to the project. Defaults to the whole project.") },
                { "glob", property("string", "Only search files whose paths match this glob, such as **/*.ts.") },
                { "ignore_case", property("boolean") } },
            std::vector<std::string> { "pattern" }) });
    // replace_all is left out of the required list, since the description makes a single match the
    // rule when it is absent.
    out.push_back({ "edit_file",
        "Replace exact text in a file. old_text must appear exactly once unless replace_all is true. Read the file "
        "first. The user reviews the change before it is written.",
        schema({ { "path", shared_path }, { "old_text", property("string") }, { "new_text", property("string") },
                   { "replace_all", property("boolean") } },
            std::vector<std::string> { "path", "old_text", "new_text" }) });
    out.push_back({ "write_file",
        "Create a file or replace a file's whole content. Missing folders are created. The user reviews the change "
        "before it is written.",
        schema({ { "path", shared_path }, { "content", property("string") } },
            std::vector<std::string> { "path", "content" }) });
    // The timeout is optional, and its default and upper limit are only stated to the model here,
    // so this text has to change together with the values the command runner applies.
    out.push_back({ "run_command", command_description(shell_name),
        schema({ { "command", property("string") },
                   { "timeout_seconds", property("integer", "Defaults to 120. At most 600.") } },
            std::vector<std::string> { "command" }) });
    return out;
}

// Resolves the shell's name from the optional Git Bash value, so that the description names the
// shell for which the model should write its commands.
std::vector<ToolDefinition> tool_definitions_for_bash(const std::optional<std::string>& git_bash)
{
    return tool_definitions(platform::command_shell_name(git_bash));
}

// These three keys are the form in which a definition leaves this code; the schema goes in as a
// nested object, not as text.
Json to_json(const ToolDefinition& definition)
{
    Json out = Json::object();
    out["name"] = definition.name;
    out["description"] = definition.description;
    out["input_schema"] = definition.input_schema;
    return out;
}

std::vector<Json> tool_catalogue_json(const std::vector<ToolDefinition>& definitions)
{
    std::vector<Json> out;
    out.reserve(definitions.size());
    for (const auto& definition : definitions)
        out.push_back(to_json(definition));
    return out;
}

} // namespace lv::agent::tools
