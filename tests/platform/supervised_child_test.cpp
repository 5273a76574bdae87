// What the program's children leave running ends with the program, however the program ends: the
// probe stands in for it (see supervised_probe_main.cpp).

#include "support/temp_folder.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Each case starts the probe program on two pipes, waits for its "ready", collects the process ids
// written to a temporary folder, ends the probe in one of three ways and checks that the listed
// processes have ended. These are not children of the test, so it cannot wait for them and reads
// their state from /proc instead.
extern char** environ;

namespace lv::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::TempFolder;

// Running or stopped; a zombie has ended.
bool alive(pid_t pid)
{
    // The command name in stat stands in parentheses and may itself hold spaces or a ")", so the
    // last ")" is the one to look for: in "12 (a) b) S 1" the state is two characters past it. A
    // process that is gone gives empty text and counts as ended.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

template <typename Check> bool within(std::chrono::milliseconds limit, Check check)
{
    // The check after the loop catches a state reached during the last sleep.
    for (auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(10ms))
        if (check()) return true;
    return check();
}

pid_t read_pid(const std::filesystem::path& file)
{
    pid_t pid = 0;
    // The file may be absent or still empty, which leaves pid at 0 and the loop trying. After 20
    // seconds 0 is returned, and the caller's pid > 0 check fails.
    within(20s, [&] {
        std::ifstream in(file);
        return static_cast<bool>(in >> pid) && pid > 0;
    });
    return pid;
}

struct Probe {
    pid_t pid = -1;
    int input = -1; // its standard input
    int output = -1; // its standard output

    std::string read_line() const
    {
        std::string line;
        char c;
        // Reading byte by byte takes nothing past the newline, so the next call starts at the next
        // line. At the end of the output the line is whatever came, perhaps empty.
        while (::read(output, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
};

Probe start_probe(const std::filesystem::path& folder)
{
    int in[2], out[2];
    // Without O_CLOEXEC the probe would inherit the write end of its own input and never see it
    // end. The copies made by dup2 do not carry the flag, so descriptors 0 and 1 survive the exec.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The sanitizer's report of the crash case is expected.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = SUPERVISED_PROBE;
    std::string where = folder.string();
    char* argv[] = { program.data(), where.data(), nullptr };
    Probe probe;
    EXPECT_EQ(::posix_spawn(&probe.pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    probe.input = in[1];
    probe.output = out[0];
    return probe;
}

enum class End { Exit, Kill, Crash };

struct Case {
    const char* name;
    End end;
};

class SupervisedChildren : public ::testing::TestWithParam<Case> { };

TEST_P(SupervisedChildren, NothingOfACommandOrTerminalOutlivesTheProgram)
{
    TempFolder folder;
    Probe probe = start_probe(folder.path());
    ASSERT_EQ(probe.read_line(), "ready");

    // Three owners with three jobs each, such as "ended-bg", and two leaders make eleven
    // processes.
    std::vector<std::pair<std::string, pid_t>> processes;
    for (std::string owner : { "ended", "running", "terminal" }) {
        for (std::string job : { "-bg", "-escaped", "-orphan" })
            processes.emplace_back(owner + job, read_pid(folder / (owner + job)));
    }
    for (std::string leader : { "running", "terminal" })
        processes.emplace_back(leader, read_pid(folder / leader));
    // Jobs of the command that ended still run: they end with the program, not with their command.
    for (const auto& [name, pid] : processes)
        ASSERT_TRUE(pid > 0 && alive(pid)) << name;

    switch (GetParam().end) {
    case End::Exit:
        ::close(probe.input);
        // The end of input starts the probe's own clean-up; it prints "ended all" only if that
        // reported success.
        EXPECT_EQ(probe.read_line(), "ended all");
        break;
    case End::Kill:
        ::kill(probe.pid, SIGKILL);
        break;
    case End::Crash:
        ::kill(probe.pid, SIGSEGV);
        break;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(probe.pid, &status, 0), probe.pid);
    if (GetParam().end == End::Exit) {
        // The program waited for them before it left.
        for (const auto& [name, pid] : processes)
            EXPECT_FALSE(alive(pid)) << name;
    } else {
        // A probe ended by a signal could not wait for its children, so each gets up to ten
        // seconds to go.
        for (const auto& [name, pid] : processes)
            EXPECT_TRUE(within(10s, [pid] { return !alive(pid); })) << name;
    }
    // The Exit case closed it already, and a second close could hit a reused descriptor number.
    // The other cases keep it open until here, so that the end of input cannot be what ended the
    // probe.
    if (GetParam().end != End::Exit) ::close(probe.input);
    ::close(probe.output);
}

INSTANTIATE_TEST_SUITE_P(ProgramEnds, SupervisedChildren,
    ::testing::Values(Case { "Exit", End::Exit }, Case { "Kill", End::Kill }, Case { "Crash", End::Crash }),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace lv::platform
