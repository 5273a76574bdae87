#pragma once
// run_agent: the body of one reply. Model turns and tool calls alternate until the reply is finished,
// stopped, out of time or paused after fifty turns.

#include "agent/chat_sink.hpp"
#include "db/message_record.hpp"
#include "provider/gateway/model_provider.hpp"
#include "runtime/cancellation.hpp"
#include "state/app_state.hpp"
#include "workspace/open_project.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace lv::agent {

inline constexpr auto reply_time_limit = std::chrono::milliseconds(std::chrono::minutes(30));
inline constexpr unsigned max_turns = 50;
inline constexpr std::string_view stopped_text = "Response stopped. You can send a follow-up to continue.";

// "Error: timed out after 30 minutes. Send a message to continue."
std::string time_limit_text();
// "Paused after 50 steps. Send a message to let it continue."
std::string paused_text();

struct AgentRequest {
    std::string conversation_id;
    std::string text; // as the user sent it; the store trims and checks it
    std::string model;
    std::shared_ptr<const workspace::OpenProject> project; // present turns tools on
    std::chrono::milliseconds time_limit;
    AppState& state;
    const provider::ModelProvider& provider;
    ChatSink& sink;
    std::string credential;
    runtime::CancellationToken stop; // the reply's token, as registered among the running replies
};

// The final assistant row, whatever way the reply ended; an error only when the reply could not begin
// or its rows could not be stored.
AppResult<db::Message> run_agent(AgentRequest request);

} // namespace lv::agent
