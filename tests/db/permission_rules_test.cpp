/*
 * Checks the saved rules that let a command run in a project: adding, loading, listing and
 * deleting them, and the audit rows these calls leave. The fixture inserts three projects first,
 * because a rule has to belong to an existing one. Tests then call the functions on the shared
 * connection and read permission_rules and audit_log back.
 */
#include "db/permission_rules.hpp"
#include "store_fixture.hpp"

namespace lv::db {
namespace {

using testing::StoreTest;

class PermissionRules : public StoreTest {
protected:
    // The names b, B and a tell sort orders apart: by bytes they sort as B, a, b, while a sort
    // that ignores case would begin with a. The base class is built before this body runs, so its
    // connection is ready.
    PermissionRules() { exec("INSERT INTO projects VALUES ('p1', 'b', '/x'), ('p2', 'B', '/y'), ('p3', 'a', '/z')"); }
};

TEST_F(PermissionRules, AllowingTwiceKeepsOneRuleAndAuditsBoth)
{
    ASSERT_TRUE(allow_command_always(connection, "p1", "command", "npm test"));
    ASSERT_TRUE(allow_command_always(connection, "p1", "command", "npm test"));
    EXPECT_EQ(rows("SELECT project_id, tool, pattern FROM permission_rules"), "p1|command|npm test");
    // For permission rows the result column holds the tool and the pattern, not a word such as
    // success.
    EXPECT_EQ(audit(), "user|permission.allow|p1|command: npm test\nuser|permission.allow|p1|command: npm test");
}

TEST_F(PermissionRules, LoadReturnsOnlyTheProjectsRules)
{
    ASSERT_TRUE(allow_command_always(connection, "p1", "command", "ls"));
    ASSERT_TRUE(allow_command_always(connection, "p1", "command", "make"));
    ASSERT_TRUE(allow_command_always(connection, "p2", "command", "npm test"));
    auto rules = load_permission_rules(connection, "p1").value();
    // The load is not held to any order, so the rules are sorted before they are compared.
    std::sort(rules.begin(), rules.end(), [](auto& a, auto& b) { return a.pattern < b.pattern; });
    EXPECT_EQ(rules, (std::vector<SavedRule> { { "command", "ls" }, { "command", "make" } }));
    EXPECT_TRUE(load_permission_rules(connection, "p3").value().empty());
}

TEST_F(PermissionRules, ListIsSortedByProjectNameToolAndPattern)
{
    // The rows go in unsorted, so the order checked below has to come from the listing.
    exec(R"(INSERT INTO permission_rules(project_id, tool, pattern) VALUES
        ('p1', 'command', 'ls'), ('p2', 'command', 'npm test'), ('p3', 'edit', 'x'),
        ('p3', 'command', 'z'), ('p3', 'command', 'B'))");
    auto rules = db_list_permission_rules(connection).value();
    std::string listed;
    for (auto& rule : rules)
        listed += rule.project_name + "/" + rule.tool + "/" + rule.pattern + " ";
    // Byte order: upper case before lower case.
    EXPECT_EQ(listed, "B/command/npm test a/command/B a/command/z a/edit/x b/command/ls ");
    EXPECT_EQ(rules.front(), (PermissionRule { "p2", "B", "command", "npm test" }));
}

TEST_F(PermissionRules, DeletingTwiceSucceedsAndAuditsBoth)
{
    ASSERT_TRUE(allow_command_always(connection, "p2", "command", "npm test"));
    ASSERT_TRUE(db_delete_permission_rule(connection, "p2", "command", "npm test"));
    // The rule is already gone, yet the call succeeds and is logged like the first.
    ASSERT_TRUE(db_delete_permission_rule(connection, "p2", "command", "npm test"));
    EXPECT_EQ(rows("SELECT count(*) FROM permission_rules"), "0");
    EXPECT_EQ(rows("SELECT count(*) FROM audit_log WHERE action = 'permission.remove' AND result = 'command: npm "
                   "test' AND target = 'p2' AND actor = 'user'"),
        "2");
}

TEST_F(PermissionRules, ARefusedRuleWritesNoAuditRow)
{
    // 16384 characters is the longest pattern accepted, as the call below shows; this one is one
    // longer.
    auto too_long = allow_command_always(connection, "p1", "command", std::string(16385, 'x'));
    ASSERT_FALSE(too_long);
    EXPECT_TRUE(too_long.error().is(AppError::Kind::Database));
    EXPECT_TRUE(allow_command_always(connection, "p1", "command", std::string(16384, 'x')));
    EXPECT_FALSE(allow_command_always(connection, "nope", "command", "ls")); // no such project
    EXPECT_FALSE(allow_command_always(connection, "p1", "shell", "ls"));
    // Of the four attempts only the one with 16384 characters was stored, and the single audit row
    // is its own.
    EXPECT_EQ(rows("SELECT count(*) FROM audit_log"), "1");
}

TEST_F(PermissionRules, AProjectsRulesGoWithItsRow)
{
    ASSERT_TRUE(allow_command_always(connection, "p1", "command", "ls"));
    // Plain SQL removes the project, so the rules go through the foreign key, which works only
    // while foreign keys are enabled on the connection.
    exec("DELETE FROM projects WHERE id = 'p1'");
    EXPECT_EQ(rows("SELECT count(*) FROM permission_rules"), "0");
}

TEST_F(PermissionRules, AgentAuditRows)
{
    // These rows name the agent as the actor, which keeps them apart from what the user did.
    ASSERT_TRUE(audit_agent_action(connection, "agent.file.write", "src/a.txt", "success"));
    ASSERT_TRUE(audit_agent_action(connection, "agent.command", "make test", "failed"));
    EXPECT_EQ(audit(), "agent|agent.file.write|src/a.txt|success\nagent|agent.command|make test|failed");
}

} // namespace
} // namespace lv::db
