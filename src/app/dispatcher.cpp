/*
 * Gathers the command tables of all areas into one and runs the command that a call names.
 * `handle_invoke` looks the name up, then either runs the body at once or moves the call into a
 * task. Both paths build a `Reply` from the call's responder, run the body with a fresh context
 * and pass its outcome to `answer`.
 */
#include "app/dispatcher.hpp"

#include "app/command_areas.hpp"
#include "runtime/task_pool.hpp"

#include <algorithm>
#include <vector>

namespace lv::app {

namespace {

// Bounds on the length of a name, checked before the table is searched. A command whose name falls
// outside them is in the table but is not found: one of 24 characters needs `longest_name` raised.
constexpr std::size_t shortest_name = 7;
constexpr std::size_t longest_name = 23;

std::vector<CommandSpec> collect_commands()
{
    std::vector<CommandSpec> table;
    for (auto area : { chat_commands(), model_commands(), reply_commands(), skill_commands(), project_commands(),
             terminal_commands(), git_commands() })
        table.insert(table.end(), area.begin(), area.end());
    return table;
}

void answer(Reply& reply, CommandOutcome outcome)
{
    if (outcome)
        std::visit([&](auto&& answer) { reply.resolve(std::move(answer)); }, std::move(*outcome));
    else
        reply.reject(std::move(outcome.error().value));
}

} // namespace

std::span<const CommandSpec> command_table()
{
    // Built once, on the first call, and not changed afterwards, so the pointers `find_command`
    // returns stay valid and a task may keep one.
    static const std::vector<CommandSpec> table = collect_commands();
    return table;
}

const CommandSpec* find_command(std::string_view name)
{
    if (name.size() < shortest_name || name.size() > longest_name) return nullptr;
    auto table = command_table();
    // The first match wins, so if two areas used the same name, the area collected earlier would
    // get the call.
    auto found = std::find_if(table.begin(), table.end(), [&](const CommandSpec& spec) { return spec.name == name; });
    return found == table.end() ? nullptr : &*found;
}

std::string command_not_found(std::string_view name)
{
    return "Command " + std::string(name) + " not found";
}

bool handle_invoke(host::AppHandle& app, AppState& state, CommandCall call)
{
    const CommandSpec* spec = find_command(call.name);
    if (!spec) return false;
    if (spec->runs == Runs::MainThread) {
        // From here on the reply is what answers. The call that the body sees through its context
        // no longer carries a responder.
        Reply reply(call.responder);
        call.responder = nullptr;
        CommandContext context { app, state, call, ArgReader(call) };
        answer(reply, spec->body(context));
        return true;
    }
    // A task reads its arguments itself. If its body fails unexpectedly the reply, dropped
    // unanswered, answers StateUnavailable.
    auto task_call = std::make_shared<CommandCall>(std::move(call));
    // The task holds `app` and `state` by reference, so both must outlive it. The call is shared
    // with the task because the context refers to it until the body ends.
    runtime::spawn([&app, &state, spec, task_call] {
        Reply reply(task_call->responder);
        task_call->responder = nullptr;
        CommandContext context { app, state, *task_call, ArgReader(*task_call) };
        answer(reply, spec->body(context));
    });
    return true;
}

} // namespace lv::app
