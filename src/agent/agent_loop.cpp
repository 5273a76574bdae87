/*
 * Carries one reply from the user's message to its final assistant row, alternating model turns
 * and tool calls. begin stores the opening rows and gathers the tools, history and system prompt;
 * run_turn then streams one request into the current row, stores it and runs the tools it asked
 * for; after_tool_calls stores their results and either opens the next assistant row or ends the
 * reply. The steps share one Run, whose history and current row must advance together. The
 * database is locked in short scopes, so these functions do not hold it while the model streams.
 */
#include "agent/agent_loop.hpp"

#include "agent/deadline_watch.hpp"
#include "agent/model_messages.hpp"
#include "agent/reply_stream.hpp"
#include "agent/system_prompt.hpp"
#include "agent/tool_phase.hpp"
#include "agent/tools/skill_prompt.hpp"
#include "agent/tools/tool_catalogue.hpp"
#include "db/messages.hpp"
#include "db/reply_rows.hpp"
#include "platform/shell_lookup.hpp"
#include "util/try.hpp"

namespace lv::agent {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view tool_use_stop_reason = "tool_use";
// The limit the user is told of: always the 30 minutes of the program, also when a test build shrinks it.
constexpr int stated_limit_minutes = 30;

// Everything one reply keeps from its start to its end.
struct Run {
    // Refers to the by-value parameter of run_agent, which outlives the Run declared in the same
    // function.
    AgentRequest& request;
    Clock::time_point deadline;
    // A child of request.stop. The deadline cancels only this one, which lets stopped_by_time tell
    // a timeout from a stop by the user.
    runtime::CancellationToken run_token;
    std::optional<std::string> git_bash;
    std::vector<Json> tools;
    std::vector<db::Message> history;
    db::Message row;
    bool row_finished = false; // the current row has left 'streaming' in the store
    std::optional<std::string> system_prompt;
    unsigned turn_count = 0;

    bool tools_on() const { return request.project != nullptr; }
    // When both tokens are cancelled this is false, so a stop by the user takes precedence over
    // the time limit.
    bool stopped_by_time() const { return run_token.is_cancelled() && !request.stop.is_cancelled(); }
};

void send(Run& run, ChatEvent event)
{
    (void)run.request.sink.send_chat_event(event);
}

// Writes the row's state. A first write that fails still takes the row out of 'streaming' when it can,
// so the conversation is not refused new messages until the next start.
AppResult<void> finish(Run& run)
{
    // The lambda ends the lock's life before the fallback below locks the database again.
    auto result = [&]() -> AppResult<void> {
        auto db = TRY(lock_database(run.request.state));
        return db::finish_reply(*db, run.row);
    }();
    if (result) {
        run.row_finished = true;
        return {};
    }
    // A row that was already stored in a final state is left as it is: a later write that only
    // adds a closing text must not turn a complete row into a failed one.
    if (!run.row_finished) {
        db::Message failed = run.row;
        failed.status = db::MessageStatus::Failed;
        failed.error_message = result.error().message();
        failed.blocks.reset();
        if (auto db = lock_database(run.request.state)) (void)db::finish_reply(**db, failed);
    }
    // The first error is returned even when the fallback write succeeded, so the caller still ends
    // the reply.
    return result;
}

std::vector<ToolUse> collect_tool_uses(const std::vector<db::Block>& blocks)
{
    // Copies id, name and input, because run_turn moves the blocks into the row right afterwards.
    std::vector<ToolUse> uses;
    for (const auto& block : blocks)
        if (auto use = std::get_if<db::ToolUseBlock>(&block))
            uses.push_back(ToolUse { use->id, use->name, use->input });
    return uses;
}

AppResult<void> begin(Run& run)
{
    AgentRequest& request = run.request;
    run.git_bash = platform::find_git_bash();
    if (run.tools_on()) run.tools = tools::tool_catalogue_json(tools::tool_definitions_for_bash(run.git_bash));

    std::optional<std::string> system_row;
    {
        auto db = TRY(lock_database(request.state));
        system_row = TRY(db::load_system_message(*db, request.conversation_id));
    }
    std::optional<std::string> environment;
    if (request.project) {
        // The environment is built again when there is no system row or when the stored one does
        // not name the current project folder.
        bool current = system_row && system_row->find(project_folder_line(request.project->path)) != std::string::npos;
        if (!current) environment = build_environment_block(*request.project, run.git_bash);
    }

    std::optional<std::string> skills_section;
    db::BegunReply begun;
    {
        auto db = TRY(lock_database(request.state));
        // Saved before begin_reply, whose returned history is what the system prompt is built
        // from.
        if (environment) TRY_VOID(db::save_environment_message(*db, request.conversation_id, *environment));
        auto skills = TRY(db::load_skills(*db));
        skills_section = tools::skill_prompt_section(skills, request.text);
        begun = TRY(db::begin_reply(*db, request.conversation_id, request.text, request.model));
    }
    run.history = std::move(begun.history);
    // Copied, not moved, because the started event below takes begun.assistant for itself.
    run.row = begun.assistant;
    // A page that cannot hear the start stops the reply before its first request.
    if (!request.sink.send_chat_event(StartedEvent { std::move(begun.user), std::move(begun.assistant) }))
        request.stop.cancel();
    run.system_prompt = build_system_prompt(run.history, run.tools_on(), skills_section);
    return {};
}

enum class TurnEnd { Continue, Done };

// The results as a 'tool' row of their own, without a next assistant row, shown to the page.
AppResult<void> store_tool_row(Run& run, const std::vector<db::Block>& results)
{
    // The lock is released when the lambda returns, before the event is sent.
    auto tool = [&]() -> AppResult<db::Message> {
        auto db = TRY(lock_database(run.request.state));
        return db::insert_tool_results(*db, run.row, results);
    }();
    if (!tool) return std::unexpected(tool.error());
    send(run, MessageEvent { std::move(*tool) });
    return {};
}

// After the tool calls of a turn: store the results and go on, or end the reply with its last text.
AppResult<TurnEnd> after_tool_calls(Run& run, unsigned turn_index, ToolPhaseResult phase)
{
    std::optional<std::string> pause;
    if (run.stopped_by_time())
        pause = time_limit_text();
    else if (turn_index + 1 >= max_turns)
        pause = paused_text();

    if (!pause && !phase.not_run_text) {
        // continue_reply yields both the tool row and the next assistant row. If it fails, the
        // results are stored on their own below and the reply ends with that error on the current
        // row.
        auto continued = [&]() -> AppResult<db::ContinuedReply> {
            auto db = TRY(lock_database(run.request.state));
            return db::continue_reply(*db, run.row, phase.results);
        }();
        if (continued) {
            send(run, MessageEvent { continued->tool });
            send(run, MessageEvent { continued->assistant });
            // The assistant row goes in before its tool row, since build_provider_messages accepts
            // a result only after the tool use it answers. Both moves must come before run.row is
            // replaced.
            run.history.push_back(std::move(run.row));
            run.history.push_back(std::move(continued->tool));
            run.row = std::move(continued->assistant);
            // The new row has not been finished yet, so the fallback in finish has to apply to it
            // again.
            run.row_finished = false;
            return TurnEnd::Continue;
        }
        TRY_VOID(store_tool_row(run, phase.results));
        run.row.error_message = continued.error().message();
        TRY_VOID(finish(run));
        return TurnEnd::Done;
    }

    TRY_VOID(store_tool_row(run, phase.results));
    std::optional<std::string> final_text;
    // A stop by the user wins over the pause and the time limit. If the phase left a not_run_text
    // for another reason, no final text is set and the row stays as run_turn stored it.
    if (run.request.stop.is_cancelled())
        final_text = std::string(stopped_text);
    else if (!phase.not_run_text)
        final_text = pause;
    else if (run.stopped_by_time())
        final_text = time_limit_text();
    if (final_text) {
        run.row.error_message = final_text;
        TRY_VOID(finish(run));
    }
    return TurnEnd::Done;
}

AppResult<TurnEnd> run_turn(Run& run)
{
    unsigned turn_index = run.turn_count++;
    provider::ReplyRequest reply { run.request.model, build_provider_messages(run.history, run.tools_on()), run.tools,
        run.system_prompt };
    StreamContext context(run.row, run.request.state, run.request.sink);
    AppResult<provider::StopReason> streamed;
    {
        // The scope ends the watch together with the stream; the tool phase is handed the deadline
        // itself.
        DeadlineWatch watch(run.run_token, run.deadline);
        streamed = run.request.provider.stream_reply(run.request.credential, reply, run.run_token,
            [&context](provider::StreamEvent event) { return on_stream_event(context, std::move(event)); });
    }
    // Done before context.blocks is read, and on the failure path before the row is stored.
    close_open_text(context);

    if (!streamed) {
        // What arrived stays in the content; the turn's blocks are dropped.
        if (streamed.error().is(AppError::Kind::Cancelled)) {
            run.row.status = db::MessageStatus::Cancelled;
            run.row.error_message = run.stopped_by_time() ? time_limit_text() : std::string(stopped_text);
        } else {
            run.row.status = db::MessageStatus::Failed;
            run.row.error_message = streamed.error().message();
        }
        TRY_VOID(finish(run));
        return TurnEnd::Done;
    }

    auto uses = collect_tool_uses(context.blocks);
    // A reply without tool uses keeps no blocks; build_provider_messages then falls back to the
    // row's content.
    if (!uses.empty()) run.row.blocks = std::move(context.blocks);
    run.row.status = db::MessageStatus::Complete;
    // Stored before any tool runs, so the row has left 'streaming' while the calls are under way.
    TRY_VOID(finish(run));
    // Going on takes both the stop reason and at least one tool use; either alone ends the reply.
    if (*streamed != tool_use_stop_reason || uses.empty()) return TurnEnd::Done;

    send(run, MessageEvent { run.row });
    // Without a project the tool uses stay unanswered; the next reply closes them.
    if (!run.tools_on()) return TurnEnd::Done;
    ToolPhase phase { run.request.conversation_id, run.request.project, run.git_bash, run.request.state,
        run.request.sink, run.request.stop, run.run_token, run.deadline };
    return after_tool_calls(run, turn_index, run_tool_calls(phase, uses));
}

} // namespace

std::string time_limit_text()
{
    return "Error: timed out after " + std::to_string(stated_limit_minutes) + " minutes. Send a message to continue.";
}

std::string paused_text()
{
    return "Paused after " + std::to_string(max_turns) + " steps. Send a message to let it continue.";
}

AppResult<db::Message> run_agent(AgentRequest request)
{
    // The deadline is fixed here, so the time spent in begin counts towards the limit.
    Run run { request, Clock::now() + request.time_limit, request.stop.child(), {}, {}, {}, {}, false, {}, 0 };
    TRY_VOID(begin(run));
    // Ends by the fiftieth turn at the latest, because after_tool_calls does not continue past
    // max_turns.
    for (;;) {
        auto end = TRY(run_turn(run));
        if (end == TurnEnd::Done) return std::move(run.row);
    }
}

} // namespace lv::agent
