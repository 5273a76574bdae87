#pragma once
// PermissionRule: a saved command permission as the page lists it and sends it back.

#include "util/json.hpp"

#include <expected>
#include <string>

namespace lv::db {

struct PermissionRule {
    std::string project_id;
    std::string project_name;
    std::string tool;
    std::string pattern;
    bool operator==(const PermissionRule&) const = default;
};

// {"projectId", "projectName", "tool", "pattern"}
RecordJson to_json(const PermissionRule& rule);

// Reads the object the page sends back; all four keys must be present as strings.
std::expected<PermissionRule, std::string> permission_rule_from_json(const Json& value);

} // namespace lv::db
