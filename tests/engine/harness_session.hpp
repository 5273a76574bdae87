/*
 * Starts a harness process, sends it commands and sorts the lines it answers with. A command's
 * answer, channel messages and workspace events arrive mixed in one stream, so wait_for takes the
 * line a test asks for and keeps the others in the harness's seen list. The wait helpers search
 * that list before reading on, while channel_messages and workspace_events look only at the list.
 * A test usually calls list_models and create_conversation, then send, and passes the returned
 * call id to wait_answer and the channel number to wait_event.
 */
#pragma once
// A harness child on a temporary home, talking to a fake gateway in this process, with helpers for
// the reply commands and their channel messages.

#include "support/fake_gateway.hpp"
#include "support/harness_process.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace lv::agent::testing {

using namespace std::chrono_literals;
using lv::testing::FakeGateway;
using lv::testing::FakeResponse;
using lv::testing::HarnessProcess;
namespace sse = lv::testing::sse;

// The fake gateway's list and the default of send share this id, so a plain send names a listed
// model.
inline constexpr const char* model_id = "m-1";

class HarnessSession {
public:
    explicit HarnessSession(
        const lv::testing::TempFolder& home, const FakeGateway& gateway, std::map<std::string, std::string> extra = {})
        : home_(home.path())
        , harness_(home.path(), with(gateway.harness_env(), std::move(extra)))
    {
    }

    HarnessProcess& harness() { return harness_; }

    // Fills the model cache from the fake's one-page list.
    void list_models(FakeGateway& gateway)
    {
        // Queued before the call, so the response is ready when the harness asks for it.
        gateway.queue_models(FakeResponse::models_page({ { model_id, "Model One" } }, false));
        auto answer = harness_.call("list_models");
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(answer["ok"], true) << answer.dump();
    }

    std::string create_conversation(std::optional<std::string> project_id = std::nullopt)
    {
        auto answer = harness_.call(
            "create_conversation", Json { { "projectId", project_id ? Json(*project_id) : Json(nullptr) } });
        // ASSERT can't be used in a function that returns a value, so a failure is recorded here
        // and the next line still runs.
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        return answer["value"]["id"].get<std::string>();
    }

    // Starts a send_message on a fresh channel; returns the call id, and the channel through `channel`.
    int send(const std::string& conversation, std::string text, int& channel, std::string model = model_id)
    {
        // A new number for each send, starting at 1, keeps the messages of two replies apart.
        channel = next_channel_++;
        // Returns without waiting for the answer, so a test can act while the reply runs.
        return harness_.send("send_message",
            Json { { "conversationId", conversation }, { "text", std::move(text) }, { "model", std::move(model) },
                { "onEvent", Json { { "$channel", channel } } } });
    }

    // The next line that `match` accepts; other lines are kept for later searches.
    Json wait_for(const std::function<bool(const Json&)>& match, std::chrono::milliseconds timeout = 20s)
    {
        // Lines read during earlier waits come first, oldest first, so the order in which a test
        // asks need not match the order of arrival.
        auto& seen = harness_.seen();
        for (auto it = seen.begin(); it != seen.end(); ++it)
            if (match(*it)) {
                // Copied before the erase, which destroys the element.
                Json line = *it;
                seen.erase(it);
                return line;
            }
        // One deadline covers all reads. With 20 seconds allowed, a line that doesn't match after
        // 15 leaves 5 for the rest, so steady traffic can't extend the wait.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            auto line = left.count() > 0 ? harness_.next_line(left) : std::nullopt;
            if (!line) {
                std::string lines;
                for (auto& line : seen)
                    lines += line.dump() + "\n";
                ADD_FAILURE() << "no matching line; seen:\n" << lines << "stderr: " << harness_.stderr_text();
                // The failure is recorded but doesn't stop the test; callers get a null value and
                // must expect it.
                return nullptr;
            }
            // A matched line is not kept, so each line satisfies one wait at most.
            if (match(*line)) return *line;
            seen.push_back(*line);
        }
    }

    Json wait_answer(int id, std::chrono::milliseconds timeout = 20s)
    {
        // Channel and event lines may have no id, and reading a missing key of a const value is
        // not allowed, so contains is asked first.
        return wait_for([id](const Json& line) { return line.contains("id") && line["id"] == id; }, timeout);
    }

    // The next message of that type on the channel.
    Json wait_event(int channel, std::string_view type, std::chrono::milliseconds timeout = 20s)
    {
        auto line = wait_for(
            [&](const Json& line) {
                return line.contains("channel") && line["channel"] == channel && line["message"]["type"] == type;
            },
            timeout);
        // A timeout passes the null through; otherwise only the inner message is returned, without
        // the channel number.
        return line.is_null() ? line : line["message"];
    }

    // Every message seen so far on the channel, in order (kept for later searches).
    std::vector<Json> channel_messages(int channel)
    {
        // Reads nothing new from the harness, and a message that wait_event has returned is no
        // longer in the list.
        std::vector<Json> out;
        for (auto& line : harness_.seen())
            if (line.contains("channel") && line["channel"] == channel) out.push_back(line["message"]);
        return out;
    }

    int workspace_events()
    {
        // Counts only lines already read, so wait for a later line first if the events must have
        // arrived.
        int count = 0;
        for (auto& line : harness_.seen())
            if (line.contains("event") && line["event"] == "workspace-changed") ++count;
        return count;
    }

    // Rows of a query on the store file, read beside the running harness.
    std::string query(std::string_view sql) const
    {
        sqlite3* db = nullptr;
        std::string path = (home_ / ".lumavell" / "data.db").string();
        std::string out;
        // A read-only connection can't disturb the harness's data. A failed open or a bad query
        // gives an empty string, the same as a query without rows.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            // The harness may be writing, so a locked database is retried for up to 5 seconds.
            sqlite3_busy_timeout(db, 5000);
            sqlite3_stmt* statement = nullptr;
            // The copy supplies the terminating zero that a string_view may lack.
            if (sqlite3_prepare_v2(db, std::string(sql).c_str(), -1, &statement, nullptr) == SQLITE_OK) {
                bool first = true;
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    if (!first) out += "\n";
                    first = false;
                    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                        if (i) out += "|";
                        // SQLite gives a null pointer for NULL. Two rows (1, NULL) and (2, x)
                        // become "1|NULL\n2|x".
                        auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                        out += text ? text : "NULL";
                    }
                }
            }
            // Must come before the close, which fails while a statement is open. After a failed
            // prepare the pointer is null and this does nothing.
            sqlite3_finalize(statement);
        }
        // Needed after a failed open too, since SQLite can still have allocated a handle.
        sqlite3_close(db);
        return out;
    }

private:
    static std::map<std::string, std::string> with(
        std::map<std::string, std::string> env, std::map<std::string, std::string> extra)
    {
        for (auto& [key, value] : extra)
            env[key] = value;
        return env;
    }

    // Only the path is copied; the caller's TempFolder must outlive the session.
    std::filesystem::path home_;
    HarnessProcess harness_;
    int next_channel_ = 1;
};

} // namespace lv::agent::testing
