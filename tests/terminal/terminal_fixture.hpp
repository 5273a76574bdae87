#pragma once
// Helpers of the terminal tests: a recording channel, a plain bash, environment overrides, scripts,
// process checks.

#include "host/channel.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "terminal/terminal_shells.hpp"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lv::testing {

// Keeps every message; `alive` false makes it a dead channel, as after a page reload.
class RecordingChannel : public host::Channel {
public:
    bool send(const RecordJson& message) override
    {
        std::lock_guard lock(mutex_);
        if (!alive_) return false;
        messages_.push_back(message);
        changed_.notify_all();
        return true;
    }

    void kill()
    {
        std::lock_guard lock(mutex_);
        alive_ = false;
    }

    std::vector<RecordJson> messages()
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }

    // The "output" texts joined.
    std::string output()
    {
        std::lock_guard lock(mutex_);
        return joined_output();
    }

    bool wait_for_output(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return joined_output().find(text) != std::string::npos; });
    }

    // The "exit" message, once one came.
    std::optional<RecordJson> wait_for_exit(std::chrono::seconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock lock(mutex_);
        std::optional<RecordJson> found;
        changed_.wait_for(lock, timeout, [&] {
            for (const auto& message : messages_)
                if (message["type"] == "exit") found = message;
            return found.has_value();
        });
        return found;
    }

private:
    std::string joined_output()
    {
        std::string text;
        for (const auto& message : messages_)
            if (message["type"] == "output") text += message["data"].get<std::string>();
        return text;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordJson> messages_;
    bool alive_ = true;
};

// An interactive bash without profiles, so tests do not depend on the machine's start-up files.
inline terminal::ShellCommand bash_in(const std::filesystem::path& folder)
{
    return terminal::ShellCommand { "/usr/bin/bash", { "--norc", "--noprofile", "-i" },
        { { "PS1", "$ " }, { "TERM", "xterm-256color" } }, folder.string() };
}

// Writes an executable script.
inline std::filesystem::path write_program(const TempFolder& folder, std::string_view relative, std::string_view body)
{
    auto path = folder.write(relative, "#!/bin/sh\n" + std::string(body) + "\n");
    chmod(path.c_str(), 0755);
    return path;
}

// /proc/<pid>/stat, or "" once the process is gone.
inline std::string process_stat(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char text[1024];
    ssize_t n = read(fd, text, sizeof text);
    close(fd);
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

// No process of that id runs any more; a zombie left for an init that does not reap counts as gone.
inline bool process_gone(pid_t pid)
{
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::string text = process_stat(pid);
    auto close = text.rfind(')');
    return close == std::string::npos || (close + 2 < text.size() && text[close + 2] == 'Z');
}

// Every number printed right after "label:", in order.
inline std::vector<pid_t> numbers_after(const std::string& text, const std::string& label)
{
    std::vector<pid_t> found;
    std::regex pattern(label + ":([0-9]+)");
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        found.push_back(static_cast<pid_t>(std::stoi((*it)[1])));
    return found;
}

// The first of those numbers, or -1.
inline pid_t number_after(const std::string& text, const std::string& label)
{
    auto found = numbers_after(text, label);
    return found.empty() ? -1 : found.front();
}

inline bool eventually(const std::function<bool()>& condition, std::chrono::seconds timeout = std::chrono::seconds(10))
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

} // namespace lv::testing
