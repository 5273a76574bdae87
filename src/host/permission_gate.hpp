#pragma once
// The permission gate of framework commands ("plugin:<plugin>|<command>"): a framework command
// runs only when the capability of the calling window grants it. Application commands are not
// checked here.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lv::host {

inline constexpr std::string_view framework_prefix = "plugin:";

struct Grant {
    std::string_view command; // the full name
    std::optional<int> scope; // the id of its command scope
};

enum class GateVerdict {
    Application, // no "plugin:" prefix: the dispatcher's
    Admitted,
    Refused,
};

// The commands granted to the window "main", by full name.
std::span<const Grant> granted_commands();

GateVerdict check_command(std::string_view name, std::string_view window_label);
// The grant behind an admitted command.
const Grant* find_grant(std::string_view name);

// "Command <name> not allowed by ACL"
std::string not_allowed_by_acl(std::string_view name);

// The allowed URL patterns of scope `scope`; empty for an unknown scope.
std::span<const std::string_view> scope_urls(int scope);

} // namespace lv::host
