/*
 * Runs a turn's tool calls in order and turns each one into a result block. A call is prepared,
 * checked against earlier approvals, put to the user if none covers it, then executed and audited.
 * The first denial or stop sets not_run_text, and the calls after it get that text without being
 * prepared. Two tokens tell the causes apart: run_token ends the work, while stop shows whether
 * the reply itself was cancelled.
 */
#include "agent/tool_phase.hpp"

#include "agent/deadline_watch.hpp"
#include "agent/tools/execute_tool_call.hpp"
#include "agent/tools/prepare_tool_call.hpp"
#include "db/permission_rules.hpp"
#include "util/uuid.hpp"

#include <algorithm>

namespace lv::agent {

namespace {

using Clock = std::chrono::steady_clock;

// Saved with each command rule and compared when rules are loaded, so changing it would stop
// existing rules from matching.
constexpr std::string_view command_rule_tool = "command";
constexpr std::string_view edit_audit_action = "agent.file.write";
constexpr std::string_view command_audit_action = "agent.command";

// What the user must allow before a prepared call runs.
struct PermissionNeed {
    PermissionKind kind;
    std::string title;
    std::string detail;
    std::string pattern; // the command text; empty for edits
    std::string audit_action;
    std::string audit_target;
};

// Copies the strings it needs, because the prepared call is moved into execution before the audit
// uses them. A call that is neither an edit nor a command gets nullopt, and so runs without a
// question or an audit entry.
std::optional<PermissionNeed> permission_need(const tools::PreparedToolCall& call)
{
    if (auto change = std::get_if<tools::FileChange>(&call))
        return PermissionNeed { PermissionKind::Edit, "Edit " + change->path, change->diff, {},
            std::string(edit_audit_action), change->path };
    if (auto command = std::get_if<tools::RunCommand>(&call))
        return PermissionNeed { PermissionKind::Command, command_title(command->command), command->command,
            command->command, std::string(command_audit_action), command->command };
    return std::nullopt;
}

// Every failure on the way to a decision leaves the call unallowed, so the user is asked.
bool already_allowed(ToolPhase& phase, const PermissionNeed& need)
{
    // Edit approvals cover a conversation and live in the app state; command rules belong to a
    // project and live in the database. A command must match its rule exactly, so allowing "npm
    // test" does not cover "npm test -- --watch".
    if (need.kind == PermissionKind::Edit) {
        auto keys = phase.state.edit_allow_keys.lock();
        return keys && (*keys)->contains(phase.conversation_id);
    }
    auto db = lock_database(phase.state);
    if (!db) return false;
    auto rules = db::load_permission_rules(**db, phase.project->id);
    if (!rules) return false;
    return std::any_of(rules->begin(), rules->end(),
        [&](const db::SavedRule& rule) { return rule.tool == command_rule_tool && rule.pattern == need.pattern; });
}

// Failures of saving an "always" answer are ignored: the call runs anyway.
void remember_always(ToolPhase& phase, const PermissionNeed& need)
{
    if (need.kind == PermissionKind::Edit) {
        if (auto keys = phase.state.edit_allow_keys.lock()) (*keys)->insert(phase.conversation_id);
        return;
    }
    if (auto db = lock_database(phase.state))
        (void)db::allow_command_always(**db, phase.project->id, command_rule_tool, need.pattern);
}

void audit(ToolPhase& phase, const PermissionNeed& need, const tools::ToolOutput& output)
{
    // Auditing is best effort: neither a database that cannot be locked nor a failed write changes
    // the call's result.
    auto db = lock_database(phase.state);
    if (!db) return;
    (void)db::audit_agent_action(**db, need.audit_action, need.audit_target, output.is_error ? "failed" : "success");
}

// A tool that fails is still Finished, with is_error set, and the next call runs. Denied and
// Stopped keep the rest of the turn's calls from running.
enum class Outcome { Finished, Denied, Stopped };

struct CallResult {
    Outcome outcome = Outcome::Finished;
    tools::ToolOutput output;
};

CallResult finished(bool is_error, std::string content)
{
    return CallResult { Outcome::Finished, tools::ToolOutput { is_error, std::move(content) } };
}

CallResult run_one(ToolPhase& phase, const ToolUse& use)
{
    if (phase.run_token.is_cancelled()) return { Outcome::Stopped, {} };
    // Preparing comes before asking, so the question can show the actual diff or command, and a
    // call that cannot be prepared returns its error without troubling the user.
    auto prepared = tools::prepare_tool_call(use.name, use.input, *phase.project);
    if (!prepared) return finished(true, std::move(prepared.error()));

    auto need = permission_need(*prepared);
    if (need && !already_allowed(phase, *need)) {
        PermissionRequest request { new_uuid(), use.id, need->kind, need->title, need->detail };
        auto asked_at = Clock::now();
        auto answer = phase.sink.ask_permission(std::move(request)).wait(phase.run_token);
        if (!answer) {
            // A question the page never received is no refusal of the user's: the reply stops instead.
            if (answer.error() == Unanswered::Undelivered) phase.stop.cancel();
            return { Outcome::Stopped, {} };
        }
        // Time spent waiting for the user does not count against the reply's limit.
        phase.deadline += Clock::now() - asked_at;
        if (*answer == PermissionDecision::Deny) return { Outcome::Denied, {} };
        if (*answer == PermissionDecision::AllowAlways) remember_always(phase, *need);
    }

    tools::ToolOutput output;
    {
        // The watch is scoped to the execution: it does not exist while a question is open, and it
        // is created after the deadline has been moved by the waiting time.
        DeadlineWatch watch(phase.run_token, phase.deadline);
        output = tools::execute_tool_call(std::move(*prepared), phase.project, phase.git_bash, phase.run_token);
    }
    // Comes before the stop check, so an action cut short by cancellation is audited as well.
    if (need) audit(phase, *need, output);
    // A call that succeeded keeps its output even if the token fired meanwhile; a failed one is
    // reported as stopped.
    if (phase.run_token.is_cancelled() && output.is_error) return { Outcome::Stopped, {} };
    return { Outcome::Finished, std::move(output) };
}

} // namespace

std::string command_title(std::string_view command)
{
    // Counts line feeds plus an unfinished last line: "a\nb" and "a\nb\n" both give 2. An empty
    // command gives 0 and takes the one-line title.
    auto lines = static_cast<std::size_t>(std::count(command.begin(), command.end(), '\n'));
    if (!command.empty() && command.back() != '\n') ++lines;
    if (lines <= 1) return "Run a command";
    return "Run a " + std::to_string(lines) + "-line command";
}

ToolPhaseResult run_tool_calls(ToolPhase& phase, const std::vector<ToolUse>& uses)
{
    ToolPhaseResult result;
    for (const auto& use : uses) {
        if (result.not_run_text) {
            // Calls that are skipped still get an error result under their own id, so that no tool
            // use is left unanswered.
            result.results.push_back(db::ToolResultBlock { use.id, *result.not_run_text, true });
            continue;
        }
        auto call = run_one(phase, use);
        // Must be read after run_one, which may cancel stop. A cancelled run_token with stop
        // untouched means the time limit; an undelivered question cancels stop and so gets the
        // user-stopped texts.
        bool time_limit = phase.run_token.is_cancelled() && !phase.stop.is_cancelled();
        switch (call.outcome) {
        case Outcome::Finished:
            result.results.push_back(
                db::ToolResultBlock { use.id, std::move(call.output.content), call.output.is_error });
            break;
        case Outcome::Denied:
            result.results.push_back(db::ToolResultBlock { use.id, std::string(declined_text), true });
            result.not_run_text = declined_not_run_text;
            break;
        case Outcome::Stopped:
            result.results.push_back(db::ToolResultBlock {
                use.id, std::string(time_limit ? time_limit_stopped_text : user_stopped_text), true });
            result.not_run_text = time_limit ? time_limit_not_run_text : user_stopped_not_run_text;
            break;
        }
    }
    return result;
}

} // namespace lv::agent
