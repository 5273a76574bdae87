// The capability of the window "main": exactly which framework commands it grants.

#include "host/permission_gate.hpp"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace lv::host {
namespace {

// Pins down the window permission gate from two sides: the table that granted_commands returns and
// the verdicts of check_command. The first test walks the table, groups it by plugin and compares
// the totals, so a grant added or removed has to be reflected here. The others check that names
// with the "plugin:" prefix are admitted or refused for a window label, while names without it are
// passed on as application commands.
TEST(PermissionGate, GrantsNinetyEightCommandsByPlugin)
{
    std::map<std::string, int> by_plugin;
    std::set<std::string_view> names;
    for (const Grant& grant : granted_commands()) {
        ASSERT_TRUE(grant.command.starts_with("plugin:")) << grant.command;
        auto bar = grant.command.find('|');
        ASSERT_NE(bar, std::string_view::npos);
        // The prefix "plugin:" is 7 characters long, so "plugin:window|close", with its bar at
        // index 13, counts under substr(7, 6), "window".
        ++by_plugin[std::string(grant.command.substr(7, bar - 7))];
        // A name listed twice would raise its plugin's total without widening the grant; insert
        // reports it here.
        EXPECT_TRUE(names.insert(grant.command).second) << grant.command;
        EXPECT_EQ(grant.scope.has_value(), grant.command == "plugin:opener|open_url") << grant.command;
    }
    EXPECT_EQ(names.size(), 98u);
    std::map<std::string, int> expected { { "app", 8 }, { "event", 4 }, { "image", 5 }, { "menu", 22 }, { "opener", 1 },
        { "path", 8 }, { "resources", 1 }, { "tray", 12 }, { "updater", 3 }, { "webview", 4 }, { "window", 30 } };
    EXPECT_EQ(by_plugin, expected);
}

TEST(PermissionGate, AdmitsWhatTheCapabilityGrants)
{
    for (std::string_view name : { "plugin:window|close", "plugin:window|destroy", "plugin:window|title",
             "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:opener|open_url",
             "plugin:updater|check", "plugin:updater|download", "plugin:updater|install", "plugin:resources|close",
             "plugin:webview|internal_toggle_devtools", "plugin:app|version", "plugin:path|join", "plugin:menu|new",
             "plugin:tray|new" })
        EXPECT_EQ(check_command(name, "main"), GateVerdict::Admitted) << name;
}

TEST(PermissionGate, RefusesWhatItDoesNotGrant)
{
    // Near misses matter as much as other commands: the match is case-sensitive ("Close"), and a
    // bare "plugin:" or a name without a bar is refused, not treated as an application command.
    for (std::string_view name : { "plugin:window|hide", "plugin:window|set_title", "plugin:window|start_dragging",
             "plugin:window|show", "plugin:window|set_focus", "plugin:window|create", "plugin:window|unminimize",
             "plugin:app|app_hide", "plugin:app|default_window_icon", "plugin:app|set_app_theme",
             "plugin:webview|print", "plugin:webview|create_webview_window", "plugin:webview|webview_close",
             "plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message", "plugin:opener|open_path",
             "plugin:opener|reveal_item_in_dir", "plugin:updater|download_and_install", "plugin:fs|read_file",
             "plugin:window|Close", "plugin:", "plugin:window" })
        EXPECT_EQ(check_command(name, "main"), GateVerdict::Refused) << name;
    // The grant belongs to the label too: this command is admitted for "main".
    EXPECT_EQ(check_command("plugin:window|close", "other"), GateVerdict::Refused);
}

TEST(PermissionGate, ApplicationCommandsAreNotChecked)
{
    // Only the exact lower-case prefix selects the gate, so the empty name and
    // "Plugin:window|hide" count as application commands, whether or not such a command exists.
    for (std::string_view name : { "send_message", "git_run", "workspace_Snapshot", "x", "", "Plugin:window|hide" })
        EXPECT_EQ(check_command(name, "main"), GateVerdict::Application) << name;
}

TEST(PermissionGate, RefusalText)
{
    EXPECT_EQ(not_allowed_by_acl("plugin:window|hide"), "Command plugin:window|hide not allowed by ACL");
}

} // namespace
} // namespace lv::host
