#pragma once
// The terminal command bodies: open, write, resize and close terminals held in AppState.terminals.

#include "host/channel.hpp"
#include "state/app_state.hpp"
#include "terminal/terminal_session.hpp"
#include "terminal/terminal_shells.hpp"
#include "util/json.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lv::ipc {

inline constexpr std::size_t terminal_limit = 8;
inline constexpr std::size_t largest_terminal_write = 1024 * 1024;

struct TerminalOpened {
    std::string id;
};

// {"id"}
RecordJson to_json(const TerminalOpened& opened);

// Starts a shell in the project's stored folder, or in the home folder for no project, and keeps
// it under a fresh id. Runs on a blocking thread; the terminal map is not held while the shell starts.
AppResult<TerminalOpened> terminal_open(AppState& state, terminal::Shell shell,
    const std::optional<std::string>& project_id, std::uint16_t cols, std::uint16_t rows,
    std::shared_ptr<host::Channel> channel);

// A new reference to the session; "This terminal has closed. Open a new one." for an unknown id.
AppResult<std::shared_ptr<terminal::TerminalSession>> get_terminal(AppState& state, std::string_view id);

// Runs on a blocking thread; may wait while the shell does not read its input.
AppResult<void> terminal_write(AppState& state, std::string_view id, std::string_view data);

AppResult<void> resize_terminal(AppState& state, std::string_view id, std::uint16_t cols, std::uint16_t rows);

// Removing a session kills its shell while the map lock is held. An unknown id is no error.
AppResult<void> close_terminal(AppState& state, std::string_view id);
AppResult<void> close_all_terminals(AppState& state);

} // namespace lv::ipc
