#pragma once
// The registry of running replies: at most four at once, one per conversation, each with its stop token.

#include "state/app_state.hpp"
#include "util/app_error.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace lv::agent {

inline constexpr std::size_t max_active_replies = 4;
inline constexpr std::string_view conversation_busy_text = "This conversation already has a response in progress.";
inline constexpr std::string_view too_many_replies_text = "Wait for one of your active responses to finish.";

// Holds a conversation's entry from registration to the end of its send_message. Dropping it removes
// the entry and cancels the token, so anything still listening to it stops.
class ReplyGuard {
public:
    ReplyGuard(std::string conversation_id, std::shared_ptr<runtime::Guarded<ActiveReplies>> replies);
    ReplyGuard(ReplyGuard&& other) noexcept;
    ReplyGuard(const ReplyGuard&) = delete;
    ReplyGuard& operator=(const ReplyGuard&) = delete;
    ReplyGuard& operator=(ReplyGuard&&) = delete;
    ~ReplyGuard();

    const std::string& conversation_id() const { return conversation_id_; }

private:
    friend void release_active_reply(ReplyGuard& guard);
    std::string conversation_id_;
    std::shared_ptr<runtime::Guarded<ActiveReplies>> replies_;
};

// Checks the limits and registers the token under one hold of the lock: a busy conversation first,
// then the count.
AppResult<ReplyGuard> register_active_reply(std::shared_ptr<runtime::Guarded<ActiveReplies>> replies,
    const std::string& conversation_id, const runtime::CancellationToken& stop);

// Removes the entry of the guard's conversation and cancels its token; a poisoned lock does nothing.
void release_active_reply(ReplyGuard& guard);

// Fires the stop token of the conversation's running reply, if any; entries stay.
AppResult<void> cancel_active_reply(runtime::Guarded<ActiveReplies>& replies, std::string_view conversation_id);

// Fires every running reply's stop token; entries stay.
AppResult<void> cancel_all_active_replies(runtime::Guarded<ActiveReplies>& replies);

} // namespace lv::agent
