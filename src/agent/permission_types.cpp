/*
 * Converts permission kinds, decisions and requests to the names and JSON sent out, and reads a
 * decision back from its name. The reading side compares against the same function that writes the
 * names, so the two directions cannot drift apart.
 */
#include "agent/permission_types.hpp"

namespace lv::agent {

std::string_view permission_kind_name(PermissionKind kind)
{
    return kind == PermissionKind::Edit ? "edit" : "command";
}

std::string_view permission_decision_name(PermissionDecision decision)
{
    switch (decision) {
    case PermissionDecision::AllowOnce:
        return "allowOnce";
    case PermissionDecision::AllowAlways:
        return "allowAlways";
    case PermissionDecision::Deny:
        return "deny";
    }
    return {};
}

std::optional<PermissionDecision> permission_decision_named(std::string_view name)
{
    // A decision added to the enum must be listed here too, or its name could be written but not
    // read back. The match is exact: "Deny" with a capital gives nullopt.
    for (auto decision : { PermissionDecision::AllowOnce, PermissionDecision::AllowAlways, PermissionDecision::Deny })
        if (permission_decision_name(decision) == name) return decision;
    return std::nullopt;
}

RecordJson to_json(const PermissionRequest& request)
{
    RecordJson json = RecordJson::object();
    json["id"] = request.id;
    json["toolUseId"] = request.tool_use_id;
    json["kind"] = permission_kind_name(request.kind);
    json["title"] = request.title;
    json["detail"] = request.detail;
    return json;
}

} // namespace lv::agent
