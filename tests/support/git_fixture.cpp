/*
 * Builds throwaway git repositories by running the real git program and capturing what it prints.
 * The repository methods go through git(), which expects exit code 0, and that goes through run(),
 * which starts the child and reads both its output pipes. The first use of test_home() creates the
 * shared configuration folder and changes the environment of the test process; later children
 * inherit it through environ.
 */
#include "support/git_fixture.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lv::testing {

namespace {

// An absolute path, so a FakeProgram named git at the front of PATH does not take over the
// commands that build the fixtures.
constexpr const char* git_program = "/usr/bin/git";

void write_file(const std::filesystem::path& file, std::string_view content)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The process-wide test home: created once, never removed while the process runs.
const std::filesystem::path& test_home()
{
    static const std::filesystem::path home = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumavell-git-home-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        std::filesystem::path folder = pattern;
        ::setenv("HOME", folder.c_str(), 1);
        ::setenv("GIT_CONFIG_GLOBAL", (folder / ".gitconfig").c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        ::setenv("XDG_CONFIG_HOME", (folder / ".config").c_str(), 1);
        // Commits need an identity, and gc.auto = 0 turns off automatic collection, so no
        // background git works in a repository while a test reads or removes it.
        write_file(folder / ".gitconfig",
            "[user]\n\tname = Lumavell Test\n\temail = test@lumavell.invalid\n"
            "[init]\n\tdefaultBranch = main\n"
            "[advice]\n\tdetachedHead = false\n"
            "[gc]\n\tauto = 0\n"
            "[core]\n\tabbrev = 7\n");
        return folder;
    }();
    return home;
}

} // namespace

GitFixture::GitFixture()
{
    test_home();
}

const std::filesystem::path& GitFixture::global_config()
{
    static const std::filesystem::path config = test_home() / ".gitconfig";
    return config;
}

// HOME is not in the map because HarnessProcess sets its own; GIT_CONFIG_GLOBAL makes git read the
// shared file whatever HOME is.
std::map<std::string, std::string> GitFixture::environment()
{
    return {
        { "GIT_CONFIG_GLOBAL", global_config().string() },
        { "GIT_CONFIG_NOSYSTEM", "1" },
        { "XDG_CONFIG_HOME", (test_home() / ".config").string() },
    };
}

GitOutput GitFixture::run(const std::filesystem::path& folder, const std::vector<std::string>& args) const
{
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of git; the copies made by dup2 on 1 and 2 do
    // not carry the flag.
    if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
    std::vector<std::string> texts = { git_program };
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = -1;
    int rc = posix_spawn(&pid, git_program, &actions, nullptr, argv.data(), environ);
    // The parent's copies of the write ends must go: while they are open, the reads below would
    // never see end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    GitOutput result;
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("cannot start git");
    }
    // Both pipes drained together so that neither fills up.
    pollfd fds[2] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not only POLLIN: a closed pipe may report just POLLHUP, and the
            // read then returns 0.
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Waiting comes after draining, since git could block on a full pipe and never exit.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // -1 stands for an end by signal and cannot clash with an exit code, which is 0 to 255.
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The expectation does not stop the test: after a failure the caller still gets whatever git
// printed.
std::string GitFixture::git(const std::filesystem::path& folder, const std::vector<std::string>& args) const
{
    auto result = run(folder, args);
    std::string line;
    for (const auto& arg : args)
        line += " " + arg;
    EXPECT_EQ(result.code, 0) << "git" << line << " in " << folder << ": " << result.err;
    return result.out;
}

std::filesystem::path GitFixture::init(std::string_view name) const
{
    auto folder = folder_ / name;
    std::filesystem::create_directories(folder);
    git(folder, { "init", "--quiet", "--initial-branch=main" });
    return folder;
}

std::filesystem::path GitFixture::init_bare(std::string_view name) const
{
    auto folder = folder_ / name;
    std::filesystem::create_directories(folder);
    git(folder, { "init", "--quiet", "--bare", "--initial-branch=main" });
    return folder;
}

void GitFixture::write(const std::filesystem::path& folder, std::string_view relative, std::string_view content) const
{
    write_file(folder / relative, content);
}

void GitFixture::commit_all(const std::filesystem::path& folder, std::string_view message) const
{
    git(folder, { "add", "--all" });
    git(folder, { "commit", "--quiet", "--allow-empty", "--message", std::string(message) });
}

// The root folder's name in the URL keeps fixtures apart, as they all add to one global
// configuration. With root /tmp/lumavell-test-Ab12Cd and name "lib", the URL's path is
// /lumavell-test-Ab12Cd/lib.git, and git swaps the URL for the bare folder
// /tmp/lumavell-test-Ab12Cd/lib.git.
std::string GitFixture::https_remote(std::string_view name) const
{
    auto bare = init_bare(std::string(name) + ".git"); // at bare_path(name)
    std::string url = "https://example.invalid/" + root().filename().string() + "/" + std::string(name) + ".git";
    git(root(), { "config", "--global", "--add", "url." + bare.string() + ".insteadOf", url });
    return url;
}

FakeProgram::FakeProgram(std::string_view name, std::string_view script_body)
{
    auto program = folder_ / name;
    write_file(program, "#!/bin/sh\n" + std::string(script_body));
    ::chmod(program.c_str(), 0755);
    const char* path = std::getenv("PATH");
    // An unset or empty PATH adds no colon, because an empty entry would mean the current folder.
    std::string updated = folder_.path().string() + (path && *path ? ":" + std::string(path) : "");
    path_.set("PATH", updated);
}

// Two NULs in a row give an empty field, and empty text gives no fields: "a\0\0b\0" becomes "a",
// "" and "b".
std::vector<std::string> split_nul(std::string_view text)
{
    std::vector<std::string> fields;
    while (!text.empty()) {
        auto end = text.find('\0');
        fields.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return fields;
}

} // namespace lv::testing
