/*
 * Keeps the shared map from conversation id to stop token that limits how many replies run.
 * Registering puts a token in and returns a guard; dropping the guard takes the entry out and
 * fires the token. The cancel functions fire tokens but leave entries in place, so a cancelled
 * conversation stays busy until its guard goes.
 */
#include "agent/running_replies.hpp"

#include "util/try.hpp"

namespace lv::agent {

ReplyGuard::ReplyGuard(std::string conversation_id, std::shared_ptr<runtime::Guarded<ActiveReplies>> replies)
    : conversation_id_(std::move(conversation_id))
    , replies_(std::move(replies))
{
}

// The moved-from guard is left with a null registry pointer, so its destructor releases nothing.
ReplyGuard::ReplyGuard(ReplyGuard&& other) noexcept
    : conversation_id_(std::move(other.conversation_id_))
    , replies_(std::move(other.replies_))
{
}

ReplyGuard::~ReplyGuard()
{
    release_active_reply(*this);
}

void release_active_reply(ReplyGuard& guard)
{
    // Taking the pointer out makes a second release a no-op, as when the destructor runs after an
    // explicit release.
    auto replies = std::move(guard.replies_);
    if (!replies) return;
    auto map = replies->lock();
    if (!map) return;
    auto found = (*map)->find(guard.conversation_id_);
    if (found == (*map)->end()) return;
    // The token has to be moved out before the erase destroys the map's entry, because it is
    // cancelled afterwards.
    runtime::CancellationToken token = std::move(found->second);
    (*map)->erase(found);
    map->release();
    token.cancel();
}

AppResult<ReplyGuard> register_active_reply(std::shared_ptr<runtime::Guarded<ActiveReplies>> replies,
    const std::string& conversation_id, const runtime::CancellationToken& stop)
{
    {
        auto map = TRY(replies->lock());
        if (map->contains(conversation_id))
            return std::unexpected(AppError::validation(std::string(conversation_busy_text)));
        if (map->size() >= max_active_replies)
            return std::unexpected(AppError::validation(std::string(too_many_replies_text)));
        map->emplace(conversation_id, stop);
    }
    // The guard is built after the insertion has succeeded. On a refused call, a guard would
    // remove and cancel the reply that is already running.
    return ReplyGuard(conversation_id, std::move(replies));
}

AppResult<void> cancel_active_reply(runtime::Guarded<ActiveReplies>& replies, std::string_view conversation_id)
{
    auto map = TRY(replies.lock());
    if (auto found = map->find(std::string(conversation_id)); found != map->end()) found->second.cancel();
    return {};
}

AppResult<void> cancel_all_active_replies(runtime::Guarded<ActiveReplies>& replies)
{
    auto map = TRY(replies.lock());
    for (auto& [id, token] : *map)
        token.cancel();
    return {};
}

} // namespace lv::agent
