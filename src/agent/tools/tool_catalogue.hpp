#pragma once
// The catalogue of the seven tools offered to the model: names, fixed descriptions and input schemas.

#include "util/json.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::agent::tools {

// The seven tool names, in catalogue order.
inline constexpr std::array<std::string_view, 7> tool_names = {
    "read_file",
    "list_files",
    "find_files",
    "search_files",
    "edit_file",
    "write_file",
    "run_command",
};

// The expression dialect search_files accepts, as the model is told.
inline constexpr std::string_view regex_syntax_name = "RE2";

struct ToolDefinition {
    std::string name;
    std::string description;
    Json input_schema; // {"properties", "required"?, "type": "object"}
};

// The catalogue for a run whose commands go to the shell called `shell_name`.
std::vector<ToolDefinition> tool_definitions(std::string_view shell_name);

// The catalogue for a run with this bash (as found by find_git_bash), or none; the shell is named as
// the platform layer names it, the same name the environment block gives.
std::vector<ToolDefinition> tool_definitions_for_bash(const std::optional<std::string>& git_bash);

// {"description", "input_schema", "name"}; every object's keys come out in byte order.
Json to_json(const ToolDefinition& definition);

// The catalogue as the gateway request's tool list.
std::vector<Json> tool_catalogue_json(const std::vector<ToolDefinition>& definitions);

} // namespace lv::agent::tools
