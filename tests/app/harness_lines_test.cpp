// The harness's own reading of its input: lines of any shape, and the end of input while
// terminals still hold commands.

#include "host/bridge_protocol.hpp"
#include "support/harness_process.hpp"
#include "support/temp_folder.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace lv::app {
namespace {

using namespace std::chrono_literals;
using lv::testing::error_text;
using lv::testing::HarnessProcess;
using lv::testing::ok_value;
using lv::testing::TempFolder;

// Ends the harness with SIGKILL unless it exited on its own within the time given.
class ExitWatch {
public:
    // The process id is copied into the thread up front, so the thread never touches the harness
    // object while the test is using it.
    ExitWatch(HarnessProcess& harness, std::chrono::seconds limit)
        : thread_([this, pid = harness.pid(), limit] {
            auto deadline = std::chrono::steady_clock::now() + limit;
            while (!done_ && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            // Checked again because the loop also ends when the watch is being destroyed, and then
            // nothing may be killed.
            if (!done_) ::kill(pid, SIGKILL);
        })
    {
    }
    ~ExitWatch()
    {
        // The flag must be set before the join, or the join would wait out the whole limit. With
        // it the thread stops after at most one 10 ms sleep.
        done_ = true;
        thread_.join();
    }

private:
    // Declared before thread_ so that it is initialised before the thread starts reading it.
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

TEST(HarnessLines, EveryLineWithAnIdIsAnsweredAndTheRestAreIgnored)
{
    TempFolder home;
    HarnessProcess harness(home.path());
    auto conversation = ok_value(harness.call("create_conversation"))["id"].get<std::string>();
    const std::string unreadable(host::unreadable_call_text);
    // Well-formed JSON, but 100000 arrays deep. It has to be answered as unreadable instead of
    // exhausting the stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        std::string line;
        int id;
        std::string error; // empty: answered with a value
    };
    // Arguments that are not an object count as having no keys: harmless for the snapshot, a
    // missing `id` for the rename. Lines with a bad byte, too much nesting or a cut-off end are
    // still answered under their own id.
    const Case cases[] = {
        { R"({"id":11,"cmd":5})", 11, unreadable },
        { R"({"id":12,"cmd":["workspace_snapshot"]})", 12, unreadable },
        { R"({"id":13})", 13, unreadable },
        { R"({"id":14,"cmd":"workspace_snapshot","args":[1,2]})", 14, "" },
        { R"({"id":15,"cmd":"rename_conversation","args":"x"})", 15,
            "invalid args `id` for command `rename_conversation`: command rename_conversation missing required key "
            "id" },
        { R"({"id":16,"cmd":"workspace_snapshot","args":{"a":")"
          "\xff"
          R"("}})",
            16, unreadable },
        { R"({"id":17,"cmd":"workspace_snapshot","args":)" + deep + "}", 17, unreadable },
        { R"({"id":18,"cmd":"workspace_snapshot","args":{"a":)", 18, unreadable },
        { R"({"id":19,"cmd":"rename_conversation","args":{"id":")" + conversation + R"(","title":"Half \ud83d"}})", 19,
            "" },
    };
    for (const auto& c : cases)
        harness.send_text(c.line);
    // Either not an object or without an id, so there is no one to answer.
    for (const std::string line : { "[1,2]", "\"text\"", "not json", "{\"cmd\":\"workspace_snapshot\"}", "{}" })
        harness.send_text(line);
    for (const auto& c : cases) {
        auto answer = harness.answer(c.id);
        if (c.error.empty())
            ok_value(answer);
        else
            EXPECT_EQ(error_text(answer), c.error) << c.line.substr(0, 80);
    }
    auto snapshot = ok_value(harness.call("workspace_snapshot"));
    // The title ended in half of a surrogate pair, which cannot be stored as UTF-8 and becomes
    // U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(snapshot["conversations"][0]["title"], "Half \xEF\xBF\xBD");
    // A leftover line with an id would be an answer that no call was waiting for.
    for (const auto& line : harness.seen())
        EXPECT_FALSE(line.contains("id")) << line.dump();
    EXPECT_EQ(harness.finish(), 0) << harness.stderr_text();
}

TEST(HarnessLines, AtEndOfInputAWriteBlockedOnAFullTerminalDoesNotHoldTheHarness)
{
    TempFolder home;
    HarnessProcess harness(home.path());
    auto opened = harness.call("terminal_open",
        Json { { "shell", "gitBash" }, { "projectId", nullptr }, { "cols", 80 }, { "rows", 24 },
            { "onEvent", { { "$channel", 1 } } } });
    auto terminal = ok_value(opened)["id"].get<std::string>();
    // The shell becomes a program that never reads its input, on a terminal that keeps every byte.
    ok_value(harness.call(
        "terminal_write", Json { { "id", terminal }, { "data", "stty raw -echo; echo RE''ADY; exec sleep 1000\n" } }));
    // Collected across messages because the word may arrive in pieces. The typed command contains
    // RE''ADY, so its own echo cannot match; the shell drops the empty quotes and prints READY.
    std::string output;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (output.find("READY") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        if (auto line = harness.next_line(1s); line && line->contains("channel"))
            output += (*line)["message"].value("data", "");
    ASSERT_NE(output.find("READY"), std::string::npos) << output;
    // READY is printed before the shell replaces itself, so this leaves time for `sleep` to take
    // over.
    std::this_thread::sleep_for(200ms);

    // One mebibyte, far more than a terminal buffers, so the write cannot complete while nothing
    // reads it.
    int write = harness.send("terminal_write", Json { { "id", terminal }, { "data", std::string(1 << 20, 'x') } });
    // Still waiting on the terminal when the input ends.
    for (auto line = harness.next_line(500ms); line; line = harness.next_line(500ms))
        ASSERT_NE(line->value("id", 0), write) << line->dump();
    // Bounds the shutdown: a harness still alive after 30 seconds is killed.
    ExitWatch watch(harness, 30s);
    EXPECT_EQ(harness.finish(), 0) << harness.stderr_text();
}

} // namespace
} // namespace lv::app
