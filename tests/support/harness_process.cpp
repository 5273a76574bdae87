/*
 * Drives the harness program over pipes, one JSON line per command and per reply. Commands go from
 * send() through send_line() to send_text(); output comes back through next_text_line(), which
 * cuts buffer_ into lines, then next_line(), which parses them, and answer(), which picks out one
 * id and stores the other lines in seen_. finish() and kill() both reap the child and set status_,
 * and that makes a later call of either, or the destructor, leave the pid alone.
 */
#include "support/harness_process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lv::testing {

std::filesystem::path built_program(std::string_view name)
{
    const char* dir = std::getenv("LUMAVELL_BUILD_DIR");
    return std::filesystem::path(dir ? dir : ".") / name;
}

// A missing "ok" counts as failure here and as success in error_text(), so an answer without it
// fails the test in both.
Json ok_value(const Json& answer)
{
    EXPECT_EQ(answer.value("ok", false), true) << answer.dump();
    return answer.value("value", Json());
}

std::string error_text(const Json& answer)
{
    EXPECT_EQ(answer.value("ok", true), false) << answer.dump();
    auto error = answer.find("error");
    return error != answer.end() && error->is_string() ? error->get<std::string>() : answer.dump();
}

HarnessProcess::HarnessProcess(const std::filesystem::path& home, std::map<std::string, std::string> env)
{
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
    env["HOME"] = home.string();
    // Only the caller's own ASAN_OPTIONS beats this default; an inherited one is replaced when env
    // is laid over environ below.
    env.try_emplace("ASAN_OPTIONS", "detect_leaks=0");
    std::map<std::string, std::string> all;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals != std::string::npos) all[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (auto& [key, value] : env)
        all[key] = value;
    std::vector<std::string> texts;
    for (auto& [key, value] : all)
        texts.push_back(key + "=" + value);
    // envp points into texts, so all strings are added before the first pointer is taken.
    std::vector<char*> envp;
    for (auto& text : texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::string program = built_program("lumavell-harness").string();
    char* argv[] = { program.data(), nullptr };
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Once the parent drops its copies of the write ends, a read of the harness output can reach
    // end of file when the harness exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    stdin_fd_ = in[1];
    stdout_fd_ = out[0];
    stderr_fd_ = err[0];
}

HarnessProcess::~HarnessProcess()
{
    if (!status_) kill();
    if (stdin_fd_ >= 0) close(stdin_fd_);
    close(stdout_fd_);
    close(stderr_fd_);
}

void HarnessProcess::send_line(const Json& line)
{
    send_text(line.dump());
}

void HarnessProcess::send_text(std::string_view line)
{
    std::string text = std::string(line) + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(stdin_fd_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("harness input closed");
        written += static_cast<std::size_t>(n);
    }
}

int HarnessProcess::send(std::string_view command, const Json& args)
{
    int id = next_id_++;
    send_line(Json { { "id", id }, { "cmd", command }, { "args", args } });
    return id;
}

std::optional<Json> HarnessProcess::next_line(std::chrono::milliseconds timeout)
{
    auto text = next_text_line(timeout);
    if (!text) return std::nullopt;
    auto parsed = parse_json(*text);
    if (!parsed) throw std::runtime_error("harness wrote a line that is not JSON: " + *text);
    return parsed;
}

std::optional<std::string> HarnessProcess::next_text_line(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Buffered text is looked at before the clock, so a complete line already read is returned
        // even when the time-out is zero or negative. With "a\nb" in buffer_, this returns "a" and
        // leaves "b" for a later read to complete.
        if (auto newline = buffer_.find('\n'); newline != std::string::npos) {
            std::string text = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return text;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd descriptor { stdout_fd_, POLLIN, 0 };
        int ready = poll(&descriptor, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[65536];
        ssize_t n = read(stdout_fd_, chunk, sizeof chunk);
        // End of output or a read error; an unfinished last line stays in buffer_ and is not
        // returned.
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

Json HarnessProcess::answer(int id, std::chrono::milliseconds timeout)
{
    // A command run as a task may have answered after one sent later, while that one was awaited.
    auto is_answer = [id](const Json& line) { return line.contains("id") && line["id"] == id; };
    if (auto early = std::find_if(seen_.begin(), seen_.end(), is_answer); early != seen_.end()) {
        Json line = std::move(*early);
        seen_.erase(early);
        return line;
    }
    // One deadline covers all the lines read, so a stream of events cannot stretch the wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto line = next_line(left);
        if (!line)
            throw std::runtime_error(
                "no answer from the harness for id " + std::to_string(id) + "; stderr: " + stderr_text());
        if (is_answer(*line)) return *line;
        seen_.push_back(*line);
    }
}

Json HarnessProcess::call(std::string_view command, const Json& args)
{
    return answer(send(command, args));
}

// Counts only lines that answer() has already stored and reads nothing new. Clearing seen_ also
// drops early answers kept there, so collect those with answer() first.
int HarnessProcess::take_events()
{
    int count = 0;
    for (auto& line : seen_)
        if (line.contains("event") && line["event"] == "workspace-changed") ++count;
    seen_.clear();
    return count;
}

int HarnessProcess::finish()
{
    if (status_) return *status_;
    close(stdin_fd_);
    stdin_fd_ = -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
    // An end by signal is reported the shell's way, so SIGKILL (9) gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return *status_;
}

void HarnessProcess::kill()
{
    // After the child is reaped its pid may belong to another process, so it must not be signalled
    // again.
    if (status_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
    status_ = 128 + SIGKILL;
}

std::string HarnessProcess::stderr_text()
{
    std::string text;
    // Non-blocking reads take what is there now and stop, even while the harness still runs. Text
    // read is gone from the pipe, so a second call returns only newer output.
    int flags = fcntl(stderr_fd_, F_GETFL);
    fcntl(stderr_fd_, F_SETFL, flags | O_NONBLOCK);
    char chunk[4096];
    for (ssize_t n; (n = read(stderr_fd_, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    fcntl(stderr_fd_, F_SETFL, flags);
    return text;
}

} // namespace lv::testing
