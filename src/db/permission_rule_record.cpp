/*
 * Writes a permission rule as JSON and reads it back, stopping at the first field that is missing
 * or not a string and naming it in the error text.
 */
#include "db/permission_rule_record.hpp"

#include "db/record_object.hpp"

namespace lv::db {

namespace {

std::expected<std::string, std::string> string_field(const Json& object, std::string_view key)
{
    // A key that is present with null is not missing: it gets the invalid type message.
    auto found = object.find(key);
    if (found == object.end()) return std::unexpected("missing field `" + std::string(key) + "`");
    if (!found->is_string())
        return std::unexpected("invalid type for field `" + std::string(key) + "`, expected a string");
    return found->get<std::string>();
}

} // namespace

RecordJson to_json(const PermissionRule& rule)
{
    RecordJson json = record_object(4);
    json["projectId"] = rule.project_id;
    json["projectName"] = rule.project_name;
    json["tool"] = rule.tool;
    json["pattern"] = rule.pattern;
    return json;
}

std::expected<PermissionRule, std::string> permission_rule_from_json(const Json& value)
{
    if (!value.is_object()) return std::unexpected(std::string("invalid type, expected struct PermissionRule"));
    PermissionRule rule;
    // Fields are checked in this order and only the first problem is reported: with projectId and
    // tool both absent, the error names projectId. Other keys in the object are ignored.
    for (auto [key, field] :
        { std::pair { "projectId", &rule.project_id }, std::pair { "projectName", &rule.project_name },
            std::pair { "tool", &rule.tool }, std::pair { "pattern", &rule.pattern } }) {
        auto text = string_field(value, key);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    return rule;
}

} // namespace lv::db
