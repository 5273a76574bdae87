#pragma once
// The user's answer to a permission question.

namespace lv::agent {

enum class PermissionDecision {
    AllowOnce,
    AllowAlways,
    Deny,
};

} // namespace lv::agent
