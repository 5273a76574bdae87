#pragma once
// The command dispatcher: matches a call's name, reads its arguments and runs its body on the
// main thread or as a task, answering exactly once.

#include "app/arg_reader.hpp"
#include "host/app_handle.hpp"
#include "host/command_call.hpp"

#include <span>
#include <string_view>

namespace lv {
struct AppState;
}

namespace lv::app {

enum class Runs {
    MainThread, // inside handle_invoke, answered before it returns
    Task, // on the task pool
    TaskBlocking, // on the task pool, a body that blocks on files, dialogs, processes or git
};

struct CommandContext {
    host::AppHandle& app;
    AppState& state;
    const CommandCall& call;
    ArgReader args;
};

struct CommandSpec {
    std::string_view name;
    Runs runs;
    CommandOutcome (*body)(CommandContext&);
};

// Every registered command, from all areas.
std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

// Returns false when the name is no command; the host then rejects with "Command {} not found".
// Otherwise the answer comes through the call's responder, at once or later.
bool handle_invoke(host::AppHandle& app, AppState& state, CommandCall call);

// The host's text for a name that is no command.
std::string command_not_found(std::string_view name);

} // namespace lv::app
