#pragma once
// Saved command permissions per project, and the agent's audit rows.
// Every operation takes the open connection; the caller holds the db lock for the call only.

#include "db/permission_rule_record.hpp"
#include "db/sqlite.hpp"
#include "util/app_error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace lv::db {

struct SavedRule {
    std::string tool;
    std::string pattern;
    bool operator==(const SavedRule&) const = default;
};

// The project's rules, in no particular order.
AppResult<std::vector<SavedRule>> load_permission_rules(Connection& connection, std::string_view project_id);

// Saves the rule (kept as it was when it exists) and audits 'permission.allow' either way.
// Not one transaction: a failing audit leaves the rule saved.
AppResult<void> allow_command_always(
    Connection& connection, std::string_view project_id, std::string_view tool, std::string_view pattern);

// Every rule with its project's name, by project name, tool, then pattern (byte order).
AppResult<std::vector<PermissionRule>> db_list_permission_rules(Connection& connection);

// Deletes the rule if present and audits 'permission.remove' either way; a missing rule is no error.
AppResult<void> db_delete_permission_rule(
    Connection& connection, std::string_view project_id, std::string_view tool, std::string_view pattern);

// ('agent', action, target, result), after each executed edit or command.
AppResult<void> audit_agent_action(
    Connection& connection, std::string_view action, std::string_view target, std::string_view result);

} // namespace lv::db
