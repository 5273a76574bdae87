#pragma once
// Turns the model's tool call into a PreparedToolCall, or into a message for the model.

#include "agent/tools/prepared_call.hpp"
#include "util/json.hpp"
#include "workspace/open_project.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace lv::agent::tools {

// The prepared call, or the refusal text (the call's error result). Reads the current file for
// edits and writes, changes nothing, runs nothing, takes no lock.
std::expected<PreparedToolCall, std::string> prepare_tool_call(
    std::string_view name, const Json& input, const workspace::OpenProject& project);

} // namespace lv::agent::tools
