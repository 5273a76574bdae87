#pragma once
// The store file: opening it, the schema steps and the start-up recovery of interrupted replies.

#include "db/sqlite.hpp"
#include "util/app_error.hpp"

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lv::db {

inline constexpr std::int64_t current_schema_version = 6;

// The SQL text of each schema step, step 1 first.
const std::array<std::string_view, 6>& schema_steps();

// Why the store could not be opened. `message` is the text start-up reports: the system's
// message when the folder cannot be made, SQLite's own when the file cannot be opened, and the
// AppError's message otherwise.
struct OpenFailure {
    std::string message;
    std::optional<AppError> error;
};

// Creates the folder (0700) and the file (0600) when missing, opens the file and brings it to
// the current schema version in one BEGIN IMMEDIATE transaction.
std::expected<Connection, OpenFailure> open_database(const std::filesystem::path& path);

// Marks replies left 'pending' or 'streaming' by an earlier run as failed, with an audit row each.
AppResult<void> recover_interrupted_replies(Connection& connection);

} // namespace lv::db
