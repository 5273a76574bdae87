#pragma once
// The wait for the user's answer to one permission question, and the delivery of that answer.

#include "agent/permission_types.hpp"
#include "runtime/cancellation.hpp"
#include "state/app_state.hpp"
#include "util/app_error.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string_view>

namespace lv::agent {

// Why a question ended without the user's decision.
enum class Unanswered {
    Undelivered, // the question never reached the page (its channel is gone, or the pending map is unusable)
    Stopped, // the token fired while the question was open
};

using PermissionAnswer = std::expected<PermissionDecision, Unanswered>;

using PendingPermissionMap = std::shared_ptr<runtime::Guarded<PendingPermissions>>;

// Registers an answer slot under the request's id, sends the question, and waits for the answer or the
// token. A slot closed without a value (a later question took its id) is a denial. The slot is removed
// whichever way the wait ends; a slot that another waiter of the same id now owns is left alone.
PermissionAnswer wait_for_permission(const PendingPermissionMap& pending, const PermissionRequest& request,
    const std::function<bool(const PermissionRequest&)>& send_question, const runtime::CancellationToken& stop);

// A question made but not yet asked: waiting on it asks.
class PendingPermissionAnswer {
public:
    using Wait = std::function<PermissionAnswer(const runtime::CancellationToken&)>;
    explicit PendingPermissionAnswer(Wait wait)
        : wait_(std::move(wait))
    {
    }

    // Asks and waits for the first of the answer and the token.
    PermissionAnswer wait(const runtime::CancellationToken& stop) { return wait_(stop); }

private:
    Wait wait_;
};

// Hands the decision to the question waiting under `id`, removing it; an id not waiting changes nothing.
AppResult<void> answer_pending_permission(
    runtime::Guarded<PendingPermissions>& pending, std::string_view id, PermissionDecision decision);

} // namespace lv::agent
