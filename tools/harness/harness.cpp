// lumavell-harness: drives the real dispatcher with no window, one JSON object per line.
//   in:  {"id":N,"cmd":"...","args":{...}}   a channel argument is {"$channel":K}
//        {"close_channel":K}                 that channel is dead from now on
//        {"poison":"db"}                     marks a state member's lock as poisoned (test hook)
//   out: {"id":N,"ok":true,"value":...} | {"id":N,"ok":false,"error":...}
//        {"channel":K,"message":...}  |  {"event":"workspace-changed","payload":null}
// At end of input it waits for running commands, runs the exit callback and exits 0.

#include "app/app_setup.hpp"
#include "app/dispatcher.hpp"
#include "harness/harness_host.hpp"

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

void handle_line(lv::harness::HarnessHost& host, lv::AppState& state, const std::string& text)
{
    auto parsed = lv::parse_json(text);
    if (!parsed || !parsed->is_object()) {
        std::fprintf(stderr, "harness: not a JSON object: %s\n", text.c_str());
        return;
    }
    const Json& line = *parsed;
    if (auto closed = line.find("close_channel"); closed != line.end() && closed->is_number_unsigned()) {
        host.close_channel(closed->get<std::uint64_t>());
        return;
    }
    if (auto member = line.find("poison"); member != line.end() && member->is_string()) {
        poison(state, member->get<std::string>());
        return;
    }
    RecordJson id = line.contains("id") ? lv::to_record_json(line["id"]) : RecordJson(nullptr);
    lv::app::CommandCall call;
    call.name = line.value("cmd", "");
    call.args = line.contains("args") ? line["args"] : Json::object();
    call.responder = host.responder_for(id);
    call.open_channel = [&host](std::uint64_t channel) { return host.open_channel(channel); };
    auto responder = call.responder;
    std::string name = call.name;
    if (!lv::app::handle_invoke(host, state, std::move(call))) responder->reject(lv::app::command_not_found(name));
}

} // namespace

int main()
{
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
    host.wait_for_answers();
    lv::app::close_terminals_at_exit(**state);
    std::fflush(stdout);
    // Pool threads may still be parked; end without unwinding the state under them.
    std::_Exit(0);
}
