#pragma once
// Runs commands through the real dispatcher in this process, on a fresh store, with a host that
// records answers and events.

#include "app/dispatcher.hpp"
#include "db/database.hpp"
#include "state/app_state.hpp"
#include "support/temp_folder.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lv::app::testing {

struct Answer {
    bool handled = false;
    bool ok = false;
    RecordJson value; // the result, or the rejection's JSON value
};

// Keeps the answer, from whichever thread gives it.
class RecordingResponder : public Responder {
public:
    void resolve(RecordJson value) override { finish(true, std::move(value)); }
    void reject(RecordJson error) override { finish(false, std::move(error)); }
    // The first answer: there already for a main-thread command, there when the task ends for another.
    Answer wait()
    {
        std::unique_lock lock(mutex_);
        answered_.wait(lock, [this] { return answer.has_value(); });
        return *answer;
    }
    int answer_count()
    {
        std::lock_guard lock(mutex_);
        return answers_;
    }
    std::optional<Answer> answer;

private:
    void finish(bool ok, RecordJson value)
    {
        std::lock_guard lock(mutex_);
        if (answers_++ == 0) answer = Answer { true, ok, std::move(value) };
        answered_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable answered_;
    int answers_ = 0;
};

// Counts events and checks that none is emitted while the db lock is held.
class RecordingHost : public host::AppHandle {
public:
    explicit RecordingHost(AppState* state)
        : state_(state)
    {
    }

    void emit(std::string_view event, const RecordJson& payload) override
    {
        events.emplace_back(event);
        payloads.push_back(payload);
        // Another thread must get the db lock at once; it would wait if this thread held it.
        std::atomic<bool> locked { false };
        std::thread probe([&] {
            auto guard = state_->db.lock();
            locked = true;
        });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!locked && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!locked) emitted_under_lock = true;
        probe.join();
    }
    std::optional<std::filesystem::path> pick_folder(const host::FolderDialog&) override { return std::nullopt; }
    std::optional<std::vector<std::filesystem::path>> pick_files(const host::FileDialog&) override
    {
        return std::nullopt;
    }

    std::vector<std::string> events;
    std::vector<RecordJson> payloads;
    bool emitted_under_lock = false;

private:
    AppState* state_;
};

class InProcess : public ::testing::Test {
protected:
    InProcess()
        : owned(new_app_state(db::open_database(home / ".lumavell/data.db").value()).value())
        , state(owned.get())
        , host(state)
    {
    }
    ~InProcess() override { EXPECT_FALSE(host.emitted_under_lock); }

    // Calls a command and returns its one answer, waiting for it when the command runs as a task.
    Answer call(std::string_view name, Json args = Json::object())
    {
        auto responder = std::make_shared<RecordingResponder>();
        CommandCall command;
        command.name = std::string(name);
        command.args = std::move(args);
        command.responder = responder;
        bool handled = handle_invoke(host, *state, std::move(command));
        if (!handled) return Answer {};
        Answer answer = responder->wait();
        EXPECT_EQ(responder->answer_count(), 1) << name;
        return answer;
    }
    // The error text of a call expected to fail.
    std::string error(std::string_view name, Json args = Json::object())
    {
        auto answer = call(name, std::move(args));
        EXPECT_TRUE(answer.handled && !answer.ok) << name << " " << dump_json(answer.value);
        return answer.value.is_string() ? answer.value.get<std::string>() : dump_json(answer.value);
    }
    RecordJson value(std::string_view name, Json args = Json::object())
    {
        auto answer = call(name, std::move(args));
        EXPECT_TRUE(answer.handled && answer.ok) << name << " " << dump_json(answer.value);
        return answer.value;
    }
    int take_events()
    {
        int count = static_cast<int>(host.events.size());
        host.events.clear();
        return count;
    }

    lv::testing::TempFolder home;
    std::unique_ptr<AppState> owned;
    AppState* state;
    RecordingHost host;
};

} // namespace lv::app::testing
