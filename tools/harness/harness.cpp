// lumavell-harness: drives the real dispatcher with no window, one JSON object per line.
//   in:  {"id":N,"cmd":"...","args":{...}}   a channel argument is {"$channel":K}
//        {"close_channel":K}                 that channel is dead from now on
//        {"poison":"db"}                     marks a state member's lock as poisoned (test hook)
//   out: {"id":N,"ok":true,"value":...} | {"id":N,"ok":false,"error":...}
//        {"channel":K,"message":...}  |  {"event":"workspace-changed","payload":null}
// A line with an id is always answered, one that cannot be read with an error; a line without one
// is ignored. At end of input it ends the terminals, waits for running commands, runs the exit
// callback and exits 0.

#include "app/app_setup.hpp"
#include "app/dispatcher.hpp"
#include "harness/harness_host.hpp"
#include "host/bridge_protocol.hpp"
#include "platform/credential.hpp"
#include "util/json_scan.hpp"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

using lv::Json;
using lv::RecordJson;

void poison(lv::AppState& state, const std::string& member)
{
    if (member == "db") state.db.poison();
    if (member == "models") state.models.poison();
    if (member == "terminals") state.terminals.poison();
    if (member == "edit_allow_keys") state.edit_allow_keys.poison();
    if (member == "active_replies") state.active_replies->poison();
    if (member == "open_project") state.open_project->poison();
    if (member == "pending_permissions") state.pending_permissions->poison();
}

// The lines that drive the harness itself rather than a command.
bool control_line(lv::harness::HarnessHost& host, lv::AppState& state, const Json& line)
{
    if (auto closed = line.find("close_channel"); closed != line.end() && closed->is_number_unsigned()) {
        host.close_channel(closed->get<std::uint64_t>());
        return true;
    }
    if (auto member = line.find("poison"); member != line.end() && member->is_string()) {
        poison(state, member->get<std::string>());
        return true;
    }
    return false;
}

// A call names itself by "id": a line with an id is answered whatever else is wrong with it, and
// one without is only noted, since there is no one to answer.
void handle_line(lv::harness::HarnessHost& host, lv::AppState& state, const std::string& text)
{
    auto parsed = lv::parse_json(text, { .replace_unpaired_surrogates = true });
    bool readable = parsed.has_value();
    if (readable && parsed->is_object() && control_line(host, state, *parsed)) return;
    const Json line = readable ? std::move(*parsed) : lv::leading_scalar_members(text);
    auto id = line.find("id");
    if (id == line.end()) {
        std::fprintf(stderr, "harness: a line without an id is ignored: %.200s\n", text.c_str());
        return;
    }
    auto responder = host.responder_for(lv::to_record_json(*id));
    auto cmd = line.find("cmd");
    if (!readable || cmd == line.end() || !cmd->is_string()) {
        responder->reject(std::string(lv::host::unreadable_call_text));
        return;
    }
    lv::app::CommandCall call;
    call.name = cmd->get<std::string>();
    if (auto args = line.find("args"); args != line.end()) call.args = *args;
    call.responder = responder;
    call.open_channel = [&host](std::uint64_t channel) { return host.open_channel(channel); };
    if (!lv::app::handle_invoke(host, state, std::move(call)))
        responder->reject(lv::app::command_not_found(cmd->get<std::string>()));
}

} // namespace

int main()
{
    lv::platform::take_gateway_token_at_start();
    auto state = lv::app::build_app_state();
    if (!state) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", state.error().c_str());
        return 1;
    }
    lv::harness::HarnessHost host;
    for (std::string text; std::getline(std::cin, text);) {
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        handle_line(host, **state, text);
    }
    // Terminals end first: a write waiting on a shell that does not read would otherwise hold the
    // wait for ever. A terminal opened meanwhile ends after it.
    lv::app::close_terminals_at_exit(**state);
    host.wait_for_answers();
    lv::app::end_work_at_exit(**state);
    std::fflush(stdout);
    // Pool threads may still be parked; end without unwinding the state under them.
    std::_Exit(0);
}
