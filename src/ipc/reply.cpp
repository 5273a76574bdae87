/*
 * Runs one chat reply from its checks to its final message, and passes stop requests and
 * permission answers on to replies under way. A send checks the model, registers itself with a
 * stop token, then reads the credential and opens the project; a failed step returns its error at
 * once, so the agent starts only when all of them worked. The other calls reach a running reply
 * through the active replies and pending permissions in the shared state.
 */
#include "ipc/reply.hpp"

#include "agent/agent_loop.hpp"
#include "agent/channel_sink.hpp"
#include "agent/running_replies.hpp"
#include "db/conversations.hpp"
#include "host/channel.hpp"
#include "platform/credential.hpp"
#include "runtime/time_limits.hpp"
#include "state/app_state.hpp"
#include "state/workspace_event.hpp"
#include "util/try.hpp"

#include <algorithm>

namespace lv::ipc {

namespace {

AppResult<void> check_model(AppState& state, std::string_view model)
{
    // The model list is locked just for this check, so a long reply doesn't keep others from it.
    auto models = TRY(state.models.lock());
    bool listed = std::any_of(models->begin(), models->end(), [&](const provider::Model& m) { return m.id == model; });
    if (!listed) return std::unexpected(AppError::validation(std::string(unavailable_model_text)));
    return {};
}

// The conversation's project opened for the reply: the stored id, name and path with a fresh folder handle.
AppResult<std::shared_ptr<const workspace::OpenProject>> open_reply_project(
    AppState& state, std::string_view conversation_id)
{
    // This lock also covers opening the folder and ends on return, before the agent runs.
    auto db = TRY(lock_database(state));
    auto project = TRY(db::load_conversation_with_project(*db, conversation_id));
    // A conversation without a project is no error: the null pointer goes on into the agent
    // request.
    if (!project) return std::shared_ptr<const workspace::OpenProject>();
    auto opened = workspace::open_project_folder(project->path);
    if (!opened) return std::unexpected(AppError::validation(std::string(project_folder_missing_text)));
    auto shared = std::make_shared<workspace::OpenProject>(std::move(*opened));
    shared->id = project->id;
    shared->name = project->name;
    shared->path = project->path;
    return std::shared_ptr<const workspace::OpenProject>(std::move(shared));
}

} // namespace

AppResult<db::Message> send_message(
    AppState& state, host::AppHandle& app, const provider::ModelProvider& provider, SendMessageArgs args)
{
    TRY_VOID(check_model(state, args.model));
    runtime::CancellationToken stop;
    // Registered before the slower steps below, so a stop that arrives during them already finds
    // this reply.
    auto guard = TRY(agent::register_active_reply(state.active_replies, args.conversation_id, stop));
    auto credential = TRY(platform::read_gateway_credential());
    auto project = TRY(open_reply_project(state, args.conversation_id));

    // A stop also ends a send that waits for the page to take earlier events.
    auto sink = std::make_unique<agent::ChannelSink>(
        host::stop_with(std::move(args.on_event), stop), state.pending_permissions);
    emit_workspace_changed(app);
    auto result = agent::run_agent(agent::AgentRequest { std::move(args.conversation_id), std::move(args.text),
        std::move(args.model), std::move(project), runtime::scaled(agent::reply_time_limit), state, provider, *sink,
        std::move(credential), stop });
    // Sent after a failed reply too, since the result is not examined here.
    emit_workspace_changed(app);
    // The sink is destroyed while the reply is still registered, so the conversation isn't
    // released with its old channel in use.
    sink.reset();
    agent::release_active_reply(guard);
    return result;
}

AppResult<void> cancel_response(AppState& state, std::string_view conversation_id)
{
    return agent::cancel_active_reply(*state.active_replies, conversation_id);
}

AppResult<void> cancel_all_responses(AppState& state)
{
    return agent::cancel_all_active_replies(*state.active_replies);
}

AppResult<void> answer_permission(AppState& state, std::string_view id, agent::PermissionDecision decision)
{
    return agent::answer_pending_permission(*state.pending_permissions, id, decision);
}

} // namespace lv::ipc
