/*
 * Plays scripted model turns to the agent loop and records what the loop sends to the page, so a
 * test can compare both with the stored rows. A test passes a ScriptedProvider and a conversation
 * from new_conversation to run, which calls run_agent with the fixture's state, sink and stop
 * token. Messages for the page arrive in RecordingChannel, which the ChannelSink is built on.
 * Provider and channel each keep their records behind a mutex and hand out copies, so they can be
 * read while a reply runs on another thread.
 */
#pragma once
// In-process doubles for the reply loop: a scripted model provider, a recording channel, and a
// fixture holding a real store in a temporary home.

#include "agent/agent_loop.hpp"
#include "agent/channel_sink.hpp"
#include "db/conversations.hpp"
#include "db/database.hpp"
#include "db/projects.hpp"
#include "db/store_fixture.hpp"
#include "host/channel.hpp"
#include "state/app_state.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <mutex>
#include <sqlite3.h>

namespace lv::agent::testing {

using namespace std::chrono_literals;

// One model turn as the provider plays it.
struct ScriptedTurn {
    std::vector<provider::StreamEvent> events;
    std::chrono::milliseconds gap { 0 }; // before each event
    // Checked before the error, so a turn that sets both ends as cancelled.
    bool hold_until_stopped = false; // after the events, wait for the token
    std::optional<AppError> error; // after the events, fail with this
    provider::StopReason stop_reason = std::string("end_turn");

    // Brackets the pieces with two usage reports: text({"a", "b"}) gives Usage{12, 1}, "a", "b",
    // Usage{nullopt, 5}. The input count comes only in the first, the final output count only in
    // the last.
    static ScriptedTurn text(std::vector<std::string> pieces, std::int64_t in = 12, std::int64_t out = 5)
    {
        ScriptedTurn turn;
        turn.events.push_back(provider::Usage { in, 1 });
        for (auto& piece : pieces)
            turn.events.push_back(provider::TextDelta { std::move(piece) });
        turn.events.push_back(provider::Usage { std::nullopt, out });
        return turn;
    }
    static ScriptedTurn tools(std::string text, std::vector<provider::ToolCall> calls)
    {
        ScriptedTurn turn;
        // Empty text adds no delta, so the turn then opens with its first tool call.
        if (!text.empty()) turn.events.push_back(provider::TextDelta { std::move(text) });
        for (auto& call : calls)
            turn.events.push_back(std::move(call));
        turn.stop_reason = std::string("tool_use");
        return turn;
    }
};

inline provider::ToolCall command_call(std::string id, std::string command)
{
    return provider::ToolCall { std::move(id), "run_command", Json { { "command", std::move(command) } } };
}

inline provider::ToolCall read_call(std::string id, std::string path)
{
    return provider::ToolCall { std::move(id), "read_file", Json { { "path", std::move(path) } } };
}

// Each call to stream_reply that isn't already cancelled takes the next turn. The interface makes
// that method const, so the records and their mutex are mutable.
class ScriptedProvider : public provider::ModelProvider {
public:
    explicit ScriptedProvider(std::vector<ScriptedTurn> turns, bool repeat_last = false)
        : turns_(std::move(turns))
        , repeat_last_(repeat_last)
    {
    }

    // Succeeds with an empty list; the turns don't depend on it.
    AppResult<std::vector<provider::Model>> fetch_models(std::string_view) const override { return {}; }

    AppResult<provider::StopReason> stream_reply(std::string_view credential, const provider::ReplyRequest& request,
        const runtime::CancellationToken& stop, const provider::StreamEventCallback& on_event) const override
    {
        // The turn is copied under the lock and played after its release, so requests() doesn't
        // block while events are streaming or a turn is held.
        ScriptedTurn turn;
        {
            std::lock_guard lock(mutex_);
            // A call that arrives already stopped is not recorded and uses up no turn.
            if (stop.is_cancelled()) return std::unexpected(AppError::cancelled());
            requests_.push_back(request);
            credentials_.emplace_back(credential);
            // The request is stored first, so the first call has index 0.
            std::size_t index = requests_.size() - 1;
            // With two turns, the third call has index 2: it fails, or with repeat_last replays
            // turn min(2, 1) = 1. An empty script fails even with repeat_last, which keeps size()
            // - 1 from wrapping around. The failing request stays in the record.
            if (index >= turns_.size() && !(repeat_last_ && !turns_.empty()))
                return std::unexpected(AppError::provider("No scripted turn."));
            turn = turns_[std::min(index, turns_.size() - 1)];
        }
        for (auto& event : turn.events) {
            // The wait ends early on a stop, and the pending event is then not delivered. Turns
            // without a gap rely on the check below.
            if (turn.gap.count() > 0 && stop.wait_for(turn.gap)) return std::unexpected(AppError::cancelled());
            if (stop.is_cancelled()) return std::unexpected(AppError::cancelled());
            // When the loop refuses an event, the turn ends at once with the loop's own error.
            if (auto failed = on_event(event); !failed) return std::unexpected(failed.error());
        }
        if (turn.hold_until_stopped) {
            // The result is ignored: the turn ends as cancelled after a stop, or after 60 seconds
            // if none comes, so a missed stop can't hang the test for good.
            stop.wait_for(60s);
            return std::unexpected(AppError::cancelled());
        }
        // The events above have already been delivered, so this plays a failure in the middle of a
        // reply.
        if (turn.error) return std::unexpected(*turn.error);
        return turn.stop_reason;
    }

    std::vector<provider::ReplyRequest> requests() const
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t request_count() const { return requests().size(); }

private:
    mutable std::mutex mutex_;
    std::vector<ScriptedTurn> turns_;
    bool repeat_last_;
    mutable std::vector<provider::ReplyRequest> requests_;
    mutable std::vector<std::string> credentials_;
};

// A page channel that records what it is sent and can be told to refuse.
class RecordingChannel : public host::Channel {
public:
    // Returns false and records nothing once closed or when the type is refused. Every message
    // needs a string "type", since it is read before anything is stored.
    bool send(const RecordJson& message) override
    {
        // The hook is copied under the lock but called after its release. It may then call
        // messages() or close() on this channel, which would deadlock if the mutex were still
        // held. The question is already recorded by that time.
        std::function<void(const RecordJson&)> hook;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || refuse_type_ == message["type"].get<std::string>()) return false;
            messages_.push_back(message);
            if (message["type"] == "permission") hook = on_permission_;
        }
        if (hook) hook(message["request"]);
        return true;
    }

    void close()
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    void refuse(std::string type)
    {
        // Holds one type at a time; a second call replaces the first.
        std::lock_guard lock(mutex_);
        refuse_type_ = std::move(type);
    }
    // Runs for each permission question sent, on the reply's thread, with the request.
    void on_permission(std::function<void(const RecordJson&)> hook)
    {
        std::lock_guard lock(mutex_);
        on_permission_ = std::move(hook);
    }

    std::vector<RecordJson> messages() const
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::vector<std::string> types() const
    {
        std::vector<std::string> out;
        // Loops over a copy, so the lock is not held while the types are collected.
        for (auto& message : messages())
            out.push_back(message["type"].get<std::string>());
        return out;
    }
    std::vector<RecordJson> of_type(std::string_view type) const
    {
        std::vector<RecordJson> out;
        for (auto& message : messages())
            if (message["type"] == type) out.push_back(message);
        return out;
    }

private:
    mutable std::mutex mutex_;
    bool closed_ = false;
    std::string refuse_type_;
    std::vector<RecordJson> messages_;
    std::function<void(const RecordJson&)> on_permission_;
};

// Members are built in declaration order, which the constructor depends on: the database is opened
// inside home, and sink needs both channel and the permission map in state. Moving a member can
// make one use another before it exists.
class EngineTest : public ::testing::Test {
protected:
    EngineTest()
        : state(provider::build_gateway_client("http://127.0.0.1:9").value(),
            db::open_database(home / ".lumavell" / "data.db").value())
        , channel(std::make_shared<RecordingChannel>())
        , sink(channel, state.pending_permissions)
    {
        // Gives each test a known two-line file in the project folder.
        project_folder.write("notes.txt", "one\ntwo\n");
    }

    // Runs `work` on the store under the database lock.
    template <class F> auto with_db(F work)
    {
        // The lock is held until work has returned, so work must not call with_db or a helper that
        // uses it.
        auto db = state.db.lock().value();
        return work(*db);
    }

    std::string new_conversation(bool with_project)
    {
        std::optional<std::string> project_id;
        // Looked up first, so that its own use of the database lock is over before the next line
        // takes it.
        if (with_project) project_id = project_row().id;
        return with_db([&](db::Connection& c) { return db::db_create_conversation(c, project_id).value().id; });
    }

    // Several helpers call this for the same folder in one test, so adding a folder that is
    // already stored has to succeed; otherwise value() throws.
    db::Project project_row()
    {
        return with_db([&](db::Connection& c) { return db::db_add_project(c, project_folder.path()).value(); });
    }

    std::shared_ptr<const workspace::OpenProject> open_project()
    {
        auto row = project_row();
        auto opened = workspace::open_project_folder(row.path).value();
        // The opened folder takes its identity from the stored row, so the loop sees the same id,
        // name and path as the database.
        opened.id = row.id;
        opened.name = row.name;
        opened.path = row.path;
        return std::make_shared<const workspace::OpenProject>(std::move(opened));
    }

    // Runs a whole reply on the calling thread and returns its result. To stop it midway, cancel
    // stop from another thread or from a hook. The runs of one test share that token and the
    // channel's record.
    AppResult<db::Message> run(const std::string& conversation, const provider::ModelProvider& provider,
        std::string text = "Hello", std::chrono::milliseconds limit = reply_time_limit)
    {
        auto project = project_of(conversation);
        return run_agent(AgentRequest {
            conversation, std::move(text), "model-1", project, limit, state, provider, sink, "token", stop });
    }

    std::shared_ptr<const workspace::OpenProject> project_of(const std::string& conversation)
    {
        auto project
            = with_db([&](db::Connection& c) { return db::load_conversation_with_project(c, conversation).value(); });
        // A conversation without a project runs with a null project. Otherwise the fixture's one
        // folder is opened, whichever project row was loaded.
        if (!project) return nullptr;
        return open_project();
    }

    // Every row's columns joined with '|', rows with '\n'; NULL prints as "NULL".
    std::string rows(std::string_view sql)
    {
        return with_db([&](db::Connection& c) { return db::testing::query(c, sql); });
    }

    lv::testing::TempFolder home;
    lv::testing::TempFolder project_folder;
    AppState state;
    std::shared_ptr<RecordingChannel> channel;
    ChannelSink sink;
    runtime::CancellationToken stop;
};

} // namespace lv::agent::testing
