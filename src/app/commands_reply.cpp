/*
 * Turns calls from the page into calls on the reply functions in `ipc`. A body reads its arguments
 * from the context, stops at the first one that fails, and returns a result or an error that the
 * dispatcher passes on as the answer. The table at the end ties a name to its body and to where it
 * runs: sending a message is a task, while cancelling and answering a permission run on the main
 * thread.
 */
#include "app/command_areas.hpp"
#include "ipc/reply.hpp"
#include "state/app_state.hpp"
#include "util/try.hpp"

namespace lv::app {

namespace {

// Only quoted in the error text. The names accepted are those `permission_decision_named` knows,
// so a new decision has to be added here as well.
constexpr std::string_view decision_variants = "`allowOnce`, `allowAlways`, `deny`";

std::expected<agent::PermissionDecision, std::string> decision_named(const std::string& name)
{
    if (auto decision = agent::permission_decision_named(name)) return *decision;
    return std::unexpected("unknown variant `" + name + "`, expected one of " + std::string(decision_variants));
}

// The decision's name as a string, or an object whose one member, named after it, holds null.
std::expected<agent::PermissionDecision, std::string> read_decision(const Json& value)
{
    if (value.is_string()) return decision_named(value.get<std::string>());
    if (value.is_object()) {
        // An empty object fails here too, so `begin()` below has a member to point at. `{"deny":
        // null}` gives deny, `{"deny": 1}` fails on its value, and an unknown name is reported
        // before its value is looked at.
        if (value.size() != 1)
            return std::unexpected(std::string("invalid value: map, expected map with a single key"));
        auto member = value.begin();
        auto decision = decision_named(member.key());
        if (!decision) return decision;
        if (!member->is_null()) return std::unexpected(describe_mismatch(*member, "unit"));
        return decision;
    }
    return std::unexpected(describe_mismatch(value, "enum PermissionDecision"));
}

CommandOutcome send_message(CommandContext& c)
{
    ipc::SendMessageArgs args;
    args.conversation_id = TRY(c.args.string("conversationId"));
    args.text = TRY(c.args.string("text"));
    args.model = TRY(c.args.string("model"));
    args.on_event = TRY(c.args.channel("onEvent"));
    return db::to_json(TRY(ipc::send_message(c.state, c.app, c.state.gateway, std::move(args))));
}

CommandOutcome cancel_response(CommandContext& c)
{
    auto id = TRY(c.args.string("conversationId"));
    TRY_VOID(ipc::cancel_response(c.state, id));
    return nullptr;
}

CommandOutcome cancel_all_responses(CommandContext& c)
{
    TRY_VOID(ipc::cancel_all_responses(c.state));
    return nullptr;
}

CommandOutcome answer_permission(CommandContext& c)
{
    auto id = TRY(c.args.string("id"));
    auto decision = TRY(c.args.record<agent::PermissionDecision>("decision", read_decision));
    TRY_VOID(ipc::answer_permission(c.state, id, decision));
    return nullptr;
}

constexpr CommandSpec commands[] = {
    { "send_message", Runs::Task, send_message },
    { "cancel_response", Runs::MainThread, cancel_response },
    { "cancel_all_responses", Runs::MainThread, cancel_all_responses },
    { "answer_permission", Runs::MainThread, answer_permission },
};

} // namespace

std::span<const CommandSpec> reply_commands()
{
    return commands;
}

} // namespace lv::app
