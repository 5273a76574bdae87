/*
 * Stores, lists and removes the command patterns allowed for a project, and records agent actions
 * in the audit log. Adding and removing a rule each run one statement and then write an audit row
 * with the project as target and the rule's text as result. The same three values, project, tool
 * and pattern, identify a rule when it is added and when it is deleted.
 */
#include "db/permission_rules.hpp"

#include "db/audit_log.hpp"
#include "util/try.hpp"

namespace lv::db {

namespace {

// The audit result of a rule: tool, ": ", pattern.
std::string rule_text(std::string_view tool, std::string_view pattern)
{
    // Tool "shell" with pattern "ls" gives "shell: ls".
    return std::string(tool) + ": " + std::string(pattern);
}

} // namespace

AppResult<std::vector<SavedRule>> load_permission_rules(Connection& connection, std::string_view project_id)
{
    // There is no ORDER BY, so callers must not depend on the order of the rules. A project
    // without rules gives an empty list, not an error.
    auto statement = TRY(connection.prepare("SELECT tool, pattern FROM permission_rules WHERE project_id = ?1"));
    statement.bind_all(project_id);
    std::vector<SavedRule> rules;
    while (TRY(statement.step())) {
        SavedRule rule;
        rule.tool = TRY(statement.text(0));
        rule.pattern = TRY(statement.text(1));
        rules.push_back(std::move(rule));
    }
    return rules;
}

AppResult<void> allow_command_always(
    Connection& connection, std::string_view project_id, std::string_view tool, std::string_view pattern)
{
    {
        // A rule that collides with a stored one is skipped without an error, so allowing the same
        // command twice succeeds; the audit row is written both times.
        auto insert = TRY(connection.prepare("INSERT INTO permission_rules(project_id, tool, pattern) VALUES (?1, ?2, "
                                             "?3) ON CONFLICT DO NOTHING"));
        insert.bind_all(project_id, tool, pattern);
        TRY_VOID(insert.run());
    }
    return write_audit(connection, "user", "permission.allow", project_id, rule_text(tool, pattern));
}

AppResult<std::vector<PermissionRule>> db_list_permission_rules(Connection& connection)
{
    // The inner join supplies the project's name, and it leaves out a rule whose project has no
    // row.
    auto statement = TRY(connection.prepare("SELECT r.project_id, p.name, r.tool, r.pattern FROM permission_rules r "
                                            "JOIN projects p ON p.id = r.project_id ORDER BY p.name, r.tool, "
                                            "r.pattern"));
    std::vector<PermissionRule> rules;
    while (TRY(statement.step())) {
        PermissionRule rule;
        rule.project_id = TRY(statement.text(0));
        rule.project_name = TRY(statement.text(1));
        rule.tool = TRY(statement.text(2));
        rule.pattern = TRY(statement.text(3));
        rules.push_back(std::move(rule));
    }
    return rules;
}

AppResult<void> db_delete_permission_rule(
    Connection& connection, std::string_view project_id, std::string_view tool, std::string_view pattern)
{
    {
        // All three values must match exactly. The number of deleted rows is not checked, so
        // removing a rule that is already gone succeeds and is audited as well.
        auto remove = TRY(
            connection.prepare("DELETE FROM permission_rules WHERE project_id = ?1 AND tool = ?2 AND pattern = ?3"));
        remove.bind_all(project_id, tool, pattern);
        TRY_VOID(remove.run());
    }
    return write_audit(connection, "user", "permission.remove", project_id, rule_text(tool, pattern));
}

AppResult<void> audit_agent_action(
    Connection& connection, std::string_view action, std::string_view target, std::string_view result)
{
    // The actor is fixed to "agent" here, which keeps these entries apart from the "user" ones
    // above.
    return write_audit(connection, "agent", action, target, result);
}

} // namespace lv::db
