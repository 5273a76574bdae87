/*
 * Decides by exact name whether a framework command may run for a window, from one fixed table
 * built at compile time. check_command sorts a name into application, admitted or refused, and for
 * an admitted name find_grant returns the table row whose scope id, if set, leads through
 * scope_urls to a list of URL patterns. The verdict does not look at arguments, so a caller of a
 * scoped command has to make that second lookup itself. Nothing here changes at run time, so calls
 * need no order or locking.
 */
#include "host/permission_gate.hpp"

#include <algorithm>
#include <array>

namespace lv::host {

namespace {

// Ties the open_url row of the table to its pattern list in scope_urls. A new scope needs its own
// id and a branch there, or its lookup gives an empty list.
constexpr int open_url_scope = 1;
// Compared exactly and with case, so a window labelled "Main" or "main-2" gets no framework
// command.
constexpr std::string_view main_window = "main";

// The one capability of the window "main": the core default sets, window close and destroy,
// opener open_url within its URL scope, and the updater's check, download and install.
constexpr std::array<Grant, 98> grants { {
    { "plugin:app|bundle_type", {} },
    { "plugin:app|framework_version", {} },
    { "plugin:app|identifier", {} },
    { "plugin:app|name", {} },
    { "plugin:app|register_listener", {} },
    { "plugin:app|remove_listener", {} },
    { "plugin:app|supports_multiple_windows", {} },
    { "plugin:app|version", {} },
    { "plugin:event|emit", {} },
    { "plugin:event|emit_to", {} },
    { "plugin:event|listen", {} },
    { "plugin:event|unlisten", {} },
    { "plugin:image|from_bytes", {} },
    { "plugin:image|from_path", {} },
    { "plugin:image|new", {} },
    { "plugin:image|rgba", {} },
    { "plugin:image|size", {} },
    { "plugin:menu|append", {} },
    { "plugin:menu|create_default", {} },
    { "plugin:menu|get", {} },
    { "plugin:menu|insert", {} },
    { "plugin:menu|is_checked", {} },
    { "plugin:menu|is_enabled", {} },
    { "plugin:menu|items", {} },
    { "plugin:menu|new", {} },
    { "plugin:menu|popup", {} },
    { "plugin:menu|prepend", {} },
    { "plugin:menu|remove", {} },
    { "plugin:menu|remove_at", {} },
    { "plugin:menu|set_accelerator", {} },
    { "plugin:menu|set_as_app_menu", {} },
    { "plugin:menu|set_as_help_menu_for_nsapp", {} },
    { "plugin:menu|set_as_window_menu", {} },
    { "plugin:menu|set_as_windows_menu_for_nsapp", {} },
    { "plugin:menu|set_checked", {} },
    { "plugin:menu|set_enabled", {} },
    { "plugin:menu|set_icon", {} },
    { "plugin:menu|set_text", {} },
    { "plugin:menu|text", {} },
    { "plugin:opener|open_url", open_url_scope },
    { "plugin:path|basename", {} },
    { "plugin:path|dirname", {} },
    { "plugin:path|extname", {} },
    { "plugin:path|is_absolute", {} },
    { "plugin:path|join", {} },
    { "plugin:path|normalize", {} },
    { "plugin:path|resolve", {} },
    { "plugin:path|resolve_directory", {} },
    { "plugin:resources|close", {} },
    { "plugin:tray|get_by_id", {} },
    { "plugin:tray|new", {} },
    { "plugin:tray|remove_by_id", {} },
    { "plugin:tray|set_icon", {} },
    { "plugin:tray|set_icon_as_template", {} },
    { "plugin:tray|set_icon_with_as_template", {} },
    { "plugin:tray|set_menu", {} },
    { "plugin:tray|set_show_menu_on_left_click", {} },
    { "plugin:tray|set_temp_dir_path", {} },
    { "plugin:tray|set_title", {} },
    { "plugin:tray|set_tooltip", {} },
    { "plugin:tray|set_visible", {} },
    { "plugin:updater|check", {} },
    { "plugin:updater|download", {} },
    { "plugin:updater|install", {} },
    { "plugin:webview|get_all_webviews", {} },
    { "plugin:webview|internal_toggle_devtools", {} },
    { "plugin:webview|webview_position", {} },
    { "plugin:webview|webview_size", {} },
    { "plugin:window|activity_name", {} },
    { "plugin:window|available_monitors", {} },
    { "plugin:window|close", {} },
    { "plugin:window|current_monitor", {} },
    { "plugin:window|cursor_position", {} },
    { "plugin:window|destroy", {} },
    { "plugin:window|get_all_windows", {} },
    { "plugin:window|inner_position", {} },
    { "plugin:window|inner_size", {} },
    { "plugin:window|internal_toggle_maximize", {} },
    { "plugin:window|is_always_on_top", {} },
    { "plugin:window|is_closable", {} },
    { "plugin:window|is_decorated", {} },
    { "plugin:window|is_enabled", {} },
    { "plugin:window|is_focused", {} },
    { "plugin:window|is_fullscreen", {} },
    { "plugin:window|is_maximizable", {} },
    { "plugin:window|is_maximized", {} },
    { "plugin:window|is_minimizable", {} },
    { "plugin:window|is_minimized", {} },
    { "plugin:window|is_resizable", {} },
    { "plugin:window|is_visible", {} },
    { "plugin:window|monitor_from_point", {} },
    { "plugin:window|outer_position", {} },
    { "plugin:window|outer_size", {} },
    { "plugin:window|primary_monitor", {} },
    { "plugin:window|scale_factor", {} },
    { "plugin:window|scene_identifier", {} },
    { "plugin:window|theme", {} },
    { "plugin:window|title", {} },
} };

// These are pattern texts, returned as they stand; no matching against a URL happens in this code.
constexpr std::array<std::string_view, 2> open_url_patterns { "https://*", "http://*" };

} // namespace

std::span<const Grant> granted_commands()
{
    // The table has static storage, so the span and the pointers from find_grant stay valid for
    // the whole run. Its declared size must follow the rows: too many fail to compile, too few
    // leave blank grants at the end.
    return grants;
}

// A linear search for the whole name, with no wildcards or prefixes. Null means the command is not
// granted, so test the result before reading its scope.
const Grant* find_grant(std::string_view name)
{
    auto found = std::find_if(grants.begin(), grants.end(), [&](const Grant& grant) { return grant.command == name; });
    return found == grants.end() ? nullptr : &*found;
}

GateVerdict check_command(std::string_view name, std::string_view window_label)
{
    // The prefix is tested first, so an application command gets the same verdict from any window,
    // whatever its label.
    if (!name.starts_with(framework_prefix)) return GateVerdict::Application;
    // An unknown framework command is refused just like an ungranted one. From "main",
    // "plugin:window|close" is admitted but "plugin:window|minimize" is refused, because the table
    // has no such row.
    if (window_label != main_window || !find_grant(name)) return GateVerdict::Refused;
    return GateVerdict::Admitted;
}

std::string not_allowed_by_acl(std::string_view name)
{
    return "Command " + std::string(name) + " not allowed by ACL";
}

std::span<const std::string_view> scope_urls(int scope)
{
    if (scope == open_url_scope) return open_url_patterns;
    // An unknown id yields no patterns, which a caller should read as nothing allowed rather than
    // as no restriction.
    return {};
}

} // namespace lv::host
