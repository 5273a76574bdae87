// The workspace snapshot of a large store is built off the main thread and lets the store go
// between pages of conversations: other commands answer while it is being built, and it still
// answers the rows of one moment, byte for byte as the record writes them.

#include "db/workspace_snapshot.hpp"
#include "in_process.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

namespace lv::app {
namespace {

using testing::InProcess;

constexpr int conversation_count = 20000; // twenty pages
// The first conversation read, which the first page has already passed when it is renamed.
constexpr const char* first_read = "00000001-0000-4000-8000-000000000000";

// The names of the calls in the order of their answers, and the snapshot's text.
struct AnswerLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> order;
    std::string snapshot;

    void add(const std::string& name, std::string text = {})
    {
        std::lock_guard lock(mutex);
        order.push_back(name);
        if (name == "workspace_snapshot") snapshot = std::move(text);
        changed.notify_all();
    }
    bool has(const std::string& name)
    {
        std::lock_guard lock(mutex);
        return std::find(order.begin(), order.end(), name) != order.end();
    }
    void wait_for(std::size_t answers)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return order.size() >= answers; });
    }
};

class LoggingResponder : public Responder {
public:
    LoggingResponder(AnswerLog& log, std::string name)
        : log_(log)
        , name_(std::move(name))
    {
    }
    void resolve(RecordJson value) override { log_.add(name_, dump_json(value)); }
    void resolve_text(JsonText json) override { log_.add(name_, std::move(json.text)); }
    void reject(RecordJson error) override { log_.add(name_ + " failed: " + dump_json(error)); }

private:
    AnswerLog& log_;
    std::string name_;
};

// Counts events, from any thread.
class CountingHost : public host::AppHandle {
public:
    void emit(std::string_view, const RecordJson&) override { ++events; }
    std::optional<std::filesystem::path> pick_folder(const host::FolderDialog&) override { return std::nullopt; }
    std::optional<std::vector<std::filesystem::path>> pick_files(const host::FileDialog&) override
    {
        return std::nullopt;
    }
    std::atomic<int> events { 0 };
};

// Holds the snapshot from inside SQLite at two points, so that what the test checks cannot come
// about by the threads' timing: in its first statement until another thread waits for the store,
// and, once a conversation has changed, until the rename has been answered. The statements of
// other threads run as usual.
class SnapshotHold {
public:
    SnapshotHold(AppState& state, AnswerLog& log)
        : state_(state)
        , log_(log)
    {
        auto db = lock_database(state_).value();
        connection_ = &*db;
        changes_ = db->table_changes("conversations");
        sqlite3_progress_handler(db->handle(), 100, &SnapshotHold::progress, this);
    }
    ~SnapshotHold()
    {
        auto db = lock_database(state_).value();
        sqlite3_progress_handler(db->handle(), 0, nullptr, nullptr);
    }
    // Until the snapshot's first statement is held.
    void wait_until_holding() { started_.get_future().wait(); }
    bool gave_up() const { return gave_up_; }

private:
    static int progress(void* self) { return static_cast<SnapshotHold*>(self)->hold(); }
    int hold()
    {
        if (!holding_.exchange(true)) {
            snapshot_thread_ = std::this_thread::get_id();
            started_.set_value();
            wait_until([&] { return state_.db.waiting() > 0; });
        } else if (std::this_thread::get_id() == snapshot_thread_.load() && !renamed_
            && connection_->table_changes("conversations") != changes_) {
            renamed_ = true;
            wait_until([&] { return log_.has("rename_conversation"); });
        }
        return 0;
    }
    // A snapshot run on the calling thread would wait here for ever; this ends it as a failure.
    template <class Done> void wait_until(Done&& done)
    {
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && !(gave_up_ = std::chrono::steady_clock::now() > give_up))
            std::this_thread::yield();
    }

    AppState& state_;
    AnswerLog& log_;
    db::Connection* connection_ = nullptr; // read only on the snapshot's thread, which holds the lock
    std::uint64_t changes_ = 0;
    std::atomic<bool> holding_ { false };
    std::atomic<std::thread::id> snapshot_thread_;
    bool renamed_ = false; // the snapshot's thread's own
    std::atomic<bool> gave_up_ { false };
    std::promise<void> started_;
};

class SnapshotCommand : public InProcess {
protected:
    SnapshotCommand()
    {
        auto db = lock_database(*state).value();
        auto filled = db->execute("BEGIN; "
                                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
            + std::to_string(conversation_count)
            + ") INSERT INTO conversations(id, title, created_at, updated_at, pinned) "
              "SELECT printf('%08d-0000-4000-8000-000000000000', i), 'Conversation ' || i, "
              "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', printf('-%d seconds', i + 10)), "
              "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', printf('-%d seconds', (i * 7919) % 20011 + 10)), i % 7 = 0 "
              "FROM n; COMMIT;");
        EXPECT_TRUE(filled) << db->last_error();
    }

    void send(host::AppHandle& app, AnswerLog& log, const std::string& name, Json args = Json::object())
    {
        CommandCall call;
        call.name = name;
        call.args = std::move(args);
        call.responder = std::make_shared<LoggingResponder>(log, name);
        ASSERT_TRUE(handle_invoke(app, *state, std::move(call)));
    }

    std::string record()
    {
        auto db = lock_database(*state).value();
        return dump_json(to_json(db::load_workspace_snapshot(*db).value()));
    }
};

TEST_F(SnapshotCommand, OtherCommandsAnswerWhileItIsBuiltAndItAnswersOneMomentsRows)
{
    CountingHost app;
    AnswerLog log;
    {
        SnapshotHold hold(*state, log);
        send(app, log, "workspace_snapshot");
        hold.wait_until_holding();
        // Needs no store: answered on the spot while the snapshot holds the store.
        send(app, log, "cancel_response", { { "conversationId", first_read } });
        // Waits for the store, which the snapshot lets go at the end of its page.
        send(app, log, "rename_conversation", { { "id", first_read }, { "title", "Renamed while listed" } });
        log.wait_for(3);
        EXPECT_FALSE(hold.gave_up());
    }
    EXPECT_EQ(log.order, (std::vector<std::string> { "cancel_response", "rename_conversation", "workspace_snapshot" }));
    // The renamed row, read before the rename, is listed as renamed and at the top.
    EXPECT_TRUE(log.snapshot == record()) << log.snapshot.substr(0, 200);
    EXPECT_TRUE(log.snapshot.starts_with(
        std::string(R"({"conversations":[{"id":")") + first_read + R"(","title":"Renamed while listed")"))
        << log.snapshot.substr(0, 200);
    EXPECT_EQ(app.events, 1);
}

TEST_F(SnapshotCommand, AnswersAsTheRecordWritesIt)
{
    auto snapshot = value("workspace_snapshot");
    EXPECT_EQ(snapshot["conversations"].size(), static_cast<std::size_t>(conversation_count));
    EXPECT_EQ(dump_json(snapshot), record());
}

} // namespace
} // namespace lv::app
