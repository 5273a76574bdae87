#include "agent/permission_wait.hpp"

#include "util/try.hpp"

#include <cstdint>
#include <optional>

namespace lv::agent {

namespace {

// Owns one waiter's slot in the pending map. Its own address is the ticket: it is unique among the
// living waiters, and an entry always belongs to a living waiter.
class PendingGuard {
public:
    PendingGuard(PendingPermissionMap pending, std::string id)
        : pending_(std::move(pending))
        , id_(std::move(id))
    {
    }
    PendingGuard(const PendingGuard&) = delete;
    PendingGuard& operator=(const PendingGuard&) = delete;

    ~PendingGuard()
    {
        auto map = pending_->lock();
        if (!map) return;
        auto found = (*map)->find(id_);
        if (found == (*map)->end() || found->second.ticket != ticket()) return;
        (*map)->erase(found);
    }

    std::uint64_t ticket() const { return reinterpret_cast<std::uintptr_t>(this); }

private:
    PendingPermissionMap pending_;
    std::string id_;
};

} // namespace

PermissionAnswer wait_for_permission(const PendingPermissionMap& pending, const PermissionRequest& request,
    const std::function<bool(const PermissionRequest&)>& send_question, const runtime::CancellationToken& stop)
{
    auto [sender, receiver] = runtime::make_oneshot<PermissionDecision>();
    PendingGuard guard(pending, request.id);
    {
        auto map = pending->lock();
        if (!map) return std::unexpected(Unanswered::Undelivered);
        // A waiter already under this id loses its slot, and with it its answer: it reads a denial.
        (*map)->insert_or_assign(request.id, PendingPermission { guard.ticket(), std::move(sender) });
    }
    if (!send_question(request)) return std::unexpected(Unanswered::Undelivered);
    auto answer = receiver.wait(stop);
    if (answer) return *answer;
    if (answer.error() == runtime::WaitError::Closed) return PermissionDecision::Deny;
    return std::unexpected(Unanswered::Stopped);
}

AppResult<void> answer_pending_permission(
    runtime::Guarded<PendingPermissions>& pending, std::string_view id, PermissionDecision decision)
{
    std::optional<PendingPermission> entry;
    {
        auto map = TRY(pending.lock());
        auto found = map->find(std::string(id));
        if (found == map->end()) return {};
        entry.emplace(std::move(found->second));
        map->erase(found);
    }
    // A waiter that already gave up simply never reads it.
    entry->answer.send(decision);
    return {};
}

} // namespace lv::agent
