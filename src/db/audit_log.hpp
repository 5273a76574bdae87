#pragma once
// The one writer of audit rows: every audited change appends (actor, action, target, result).

#include "db/sqlite.hpp"
#include "util/app_error.hpp"

#include <string_view>

namespace lv::db {

// Appends one row; the table refuses updates and deletes.
AppResult<void> write_audit(Connection& connection, std::string_view actor, std::string_view action,
    std::string_view target, std::string_view result);

} // namespace lv::db
