#pragma once
// Permission questions as the page sees them, and the user's answer to one.

#include "util/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace lv::agent {

enum class PermissionDecision {
    AllowOnce,
    AllowAlways,
    Deny,
};

enum class PermissionKind {
    Edit,
    Command,
};

struct PermissionRequest {
    std::string id; // a fresh UUID per question
    std::string tool_use_id;
    PermissionKind kind = PermissionKind::Command;
    std::string title;
    std::string detail;
    bool operator==(const PermissionRequest&) const = default;
};

std::string_view permission_kind_name(PermissionKind kind); // "edit", "command"
std::string_view permission_decision_name(PermissionDecision decision); // "allowOnce", "allowAlways", "deny"

// {"id", "toolUseId", "kind", "title", "detail"}
RecordJson to_json(const PermissionRequest& request);

// The decision with that name, if any.
std::optional<PermissionDecision> permission_decision_named(std::string_view name);

} // namespace lv::agent
