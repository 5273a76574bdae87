#pragma once
// Runs build/lumavell-harness as a child process and talks to it one JSON line at a time.

#include "util/json.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lv::testing {

class HarnessProcess {
public:
    // Starts the harness with HOME set to `home` and the extra variables given.
    explicit HarnessProcess(const std::filesystem::path& home, std::map<std::string, std::string> env = {});
    HarnessProcess(const HarnessProcess&) = delete;
    ~HarnessProcess();

    // Sends one command line; returns the id used.
    int send(std::string_view command, const Json& args = Json::object());
    void send_line(const Json& line);
    // Sends one line exactly as given (a line feed is added), whatever it holds.
    void send_text(std::string_view line);

    // The next output line; nullopt when none came before the time-out or the output ended.
    std::optional<Json> next_line(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The same line as the harness wrote it, without its line feed.
    std::optional<std::string> next_text_line(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The answer of `id`: one already read, or the next read; every other line read meanwhile is
    // kept in `seen()`.
    Json answer(int id, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Sends a command and waits for its answer.
    Json call(std::string_view command, const Json& args = Json::object());

    // Lines read so far that were not answers awaited by answer().
    std::vector<Json>& seen() { return seen_; }
    // Number of "workspace-changed" events in seen(), which it then clears.
    int take_events();

    // Closes standard input and waits for the exit status.
    int finish();
    // Kills the harness at once (SIGKILL).
    void kill();
    std::string stderr_text();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
    int next_id_ = 1;
    std::string buffer_;
    std::vector<Json> seen_;
    std::optional<int> status_;
};

// The path of a program built beside the tests (LUMAVELL_BUILD_DIR).
std::filesystem::path built_program(std::string_view name);

// The value of an answer that must have succeeded; the test fails otherwise.
Json ok_value(const Json& answer);
// The error text of an answer that must have failed, or the whole answer when it holds no text.
std::string error_text(const Json& answer);

} // namespace lv::testing
