#pragma once
// The life of the process: start-up, the start-up hook, the second-launch hand-over and exit.

#include "host/application.hpp"
#include "host/command_call.hpp"
#include "util/json.hpp"

#include <expected>
#include <string>
#include <vector>

namespace lv::app {

// Called by main and nothing else; never returns.
[[noreturn]] void run();

// The start-up hook: opens the store and registers the one AppState. The error is its message.
std::expected<void, std::string> setup_app(host::Application& app);

// Run in the first instance each time the program is launched again; both values are ignored.
void focus_main_window(
    host::Application& app, const std::vector<std::string>& arguments, const std::string& working_folder);

// The event loop's callback; acts only on exit, where it ends every terminal.
void on_run_event(host::Application& app, host::RunEvent event);

// The handler of every page call that is not a framework command: the dispatcher, or
// "Command <name> not found".
void answer_call(host::Application& app, CommandCall call);

// The updater's settings as start-up writes them over the compiled ones: exactly "endpoints"
// (the manifest's address, none when no update host is configured) and "pubkey".
RecordJson updater_settings(const std::string& update_host, const std::string& pubkey);

} // namespace lv::app
