#pragma once
// Runs commands through the real dispatcher in this process, on a fresh store, with a host that
// records answers and events.

#include "app/dispatcher.hpp"
#include "db/database.hpp"
#include "state/app_state.hpp"
#include "support/temp_folder.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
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

class RecordingResponder : public Responder {
public:
    void resolve(RecordJson value) override { finish(true, std::move(value)); }
    void reject(RecordJson error) override { finish(false, std::move(error)); }
    std::optional<Answer> answer;
    int answers = 0;

private:
    void finish(bool ok, RecordJson value)
    {
        ++answers;
        answer = Answer { true, ok, std::move(value) };
    }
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

    // Calls a main-thread command and returns its one answer.
    Answer call(std::string_view name, Json args = Json::object())
    {
        auto responder = std::make_shared<RecordingResponder>();
        CommandCall command;
        command.name = std::string(name);
        command.args = std::move(args);
        command.responder = responder;
        bool handled = handle_invoke(host, *state, std::move(command));
        if (!handled) return Answer {};
        EXPECT_EQ(responder->answers, 1) << name;
        return responder->answer.value_or(Answer {});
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
