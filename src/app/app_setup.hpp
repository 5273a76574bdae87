#pragma once
// The steps of start-up that build the application state, and the exit callback's work.

#include "state/app_state.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace lv::app {

// <home>/.lumavell/data.db; creates nothing. Fails with "Could not locate the home directory".
std::expected<std::filesystem::path, std::string> database_path();

// database_path, open_database, recover_interrupted_replies and new_app_state, in this order.
// The error is the message start-up reports.
std::expected<std::unique_ptr<AppState>, std::string> build_app_state();

// Empties the terminal map, which ends every shell; a poisoned map is left alone.
void close_terminals_at_exit(AppState& state);

// The exit callback's work: stops every running reply and waits (bounded) until each has ended,
// closes the terminals, then ends whatever commands and terminals started that still runs, and
// waits (bounded) until it is gone.
void end_work_at_exit(AppState& state);

} // namespace lv::app
