#pragma once
// The tool calls of one turn, run one after another in the model's order: prepared, allowed by a saved
// rule, an edit approval or the user's answer, executed and audited; each becomes one result block.

#include "agent/chat_sink.hpp"
#include "db/block_record.hpp"
#include "runtime/cancellation.hpp"
#include "state/app_state.hpp"
#include "workspace/open_project.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::agent {

inline constexpr std::string_view declined_text = "The user declined this action. Wait for their instructions.";
inline constexpr std::string_view declined_not_run_text = "Not run because the user declined an earlier action.";
inline constexpr std::string_view time_limit_stopped_text = "Stopped because the prompt reached its time limit.";
inline constexpr std::string_view time_limit_not_run_text = "Not run because the prompt reached its time limit.";
inline constexpr std::string_view user_stopped_text = "Stopped by the user.";
inline constexpr std::string_view user_stopped_not_run_text = "Not run because the user stopped the response.";

struct ToolUse {
    std::string id;
    std::string name;
    Json input;
};

struct ToolPhase {
    std::string conversation_id;
    std::shared_ptr<const workspace::OpenProject> project; // present: the phase runs only with tools on
    std::optional<std::string> git_bash;
    AppState& state;
    ChatSink& sink;
    runtime::CancellationToken stop; // the reply's token; cancelled here only for a question the page never got
    runtime::CancellationToken run_token;
    std::chrono::steady_clock::time_point& deadline; // moved later by the time spent waiting for answers
};

struct ToolPhaseResult {
    std::vector<db::Block> results; // one tool_result per tool use, in order
    std::optional<std::string> not_run_text;
};

// "Run a command" for one line, else "Run a {n}-line command".
std::string command_title(std::string_view command);

ToolPhaseResult run_tool_calls(ToolPhase& phase, const std::vector<ToolUse>& uses);

} // namespace lv::agent
