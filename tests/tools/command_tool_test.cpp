/*
 * Runs shell commands through execute_tool_call, as the agent does, and compares the complete text
 * that comes back: the exit code line, the merged output of both streams and the notes about
 * shortening, time limit or stop. The fixture gives each test its own project folder, in which the
 * commands run and leave process ids for later checks. Timing tests use background sleeps that
 * hold the pipes open, with bounds set between the right and the wrong behaviour. The last test
 * feeds the output buffer directly, without a process.
 */
#include "agent/tools/command_tool.hpp"
#include "agent/tools/execute_tool_call.hpp"
#include "platform/child_process.hpp"
#include "platform/executable_lookup.hpp"
#include "tool_fixture.hpp"

#include <chrono>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace lv::agent::tools {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::ScopedEnv;
using testing::ToolProject;

// A missing stat file gives an empty text and so false. The state letter stands two characters
// after the last closing bracket, since the program name before it may hold brackets too. Zombies
// count as dead.
bool alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    return text[close + 2] != 'Z' && text[close + 2] != 'X';
}

// Drives the command tool with a bash found in PATH; tests of the other paths call
// execute_tool_call themselves with a different shell or none.
class CommandTool : public ::testing::Test {
protected:
    // The limit is in seconds. The default token is never cancelled, so such a run ends by itself
    // or by the limit.
    ToolOutput run(std::string command, std::uint64_t timeout = 60, const runtime::CancellationToken& stop = {})
    {
        return execute_tool_call(RunCommand { std::move(command), timeout }, p.project, bash, stop);
    }
    // Reads once without waiting, so the command must have written the file before. A missing file
    // gives 0.
    pid_t pid_in(std::string_view file)
    {
        std::ifstream in(p.at(file));
        pid_t pid = 0;
        in >> pid;
        return pid;
    }

    ToolProject p;
    // Stays empty when there is no bash, and the tool then turns to PowerShell.
    std::optional<std::string> bash = platform::find_executable("bash");
};

TEST_F(CommandTool, ExitCodesAndOutput)
{
    struct Case {
        std::string command;
        ToolOutput expected;
    };
    // Output of nothing but blanks counts as none, but only success says "No output."; a failure
    // keeps its bare code line. CR LF becomes LF while a lone CR stays, and each invalid byte
    // turns into one replacement character. A shell ended by signal 9 is reported as 128 + 9 =
    // 137. The "; true" after ls keeps bash from replacing itself with ls, whose own open folder
    // would then appear as a fourth descriptor.
    const Case cases[] = {
        { "exit 3", tool_error("Exit code 3.\n") },
        { "true", tool_success("Exit code 0. No output.") },
        { "printf '\\n\\n  \\n'", tool_success("Exit code 0. No output.") },
        { "printf 'a\\r\\nb\\r\\n'", tool_success("Exit code 0.\na\nb\n") },
        { "printf 'lone\\rcr\\n'", tool_success("Exit code 0.\nlone\rcr\n") },
        { "echo oops >&2; exit 255", tool_error("Exit code 255.\noops\n") },
        { "kill -KILL $$", tool_error("Exit code 137.\n") },
        { "printf '\\377\\376ok'", tool_success("Exit code 0.\n\xEF\xBF\xBD\xEF\xBF\xBDok") },
        { "pwd", tool_success("Exit code 0.\n" + std::filesystem::canonical(p.root()).string() + "\n") },
        { "echo $GIT_TERMINAL_PROMPT $GIT_PAGER $PAGER", tool_success("Exit code 0.\n0 cat cat\n") },
        { "echo \"[${LUMAVELL_GATEWAY_TOKEN-withheld}]\"", tool_success("Exit code 0.\n[withheld]\n") },
        { "cat; read -r line; echo \"[$line]\"", tool_success("Exit code 0.\n[]\n") },
        { "tty", tool_error("Exit code 1.\nnot a tty\n") },
        { "ls /proc/$$/fd; true", tool_success("Exit code 0.\n0\n1\n2\n") },
        { "echo 'two\nlines'", tool_success("Exit code 0.\ntwo\nlines\n") },
    };
    // The variable is set in the test's own environment, so the command sees "withheld" only if
    // the tool removes it.
    ScopedEnv token("LUMAVELL_GATEWAY_TOKEN", "secret-value");
    for (const auto& c : cases)
        EXPECT_EQ(run(c.command), c.expected) << c.command;
}

TEST_F(CommandTool, BothStreamsInterleaveInArrivalOrder)
{
    // The pauses make the order of arrival certain; two pipes written at nearly the same time
    // carry no order between them.
    EXPECT_EQ(run("echo out1; sleep 0.1; echo err1 >&2; sleep 0.1; echo out2; sleep 0.1; echo err2 >&2"),
        tool_success("Exit code 0.\nout1\nerr1\nout2\nerr2\n"));
}

TEST_F(CommandTool, OneHugeLineKeepsItsLastThirtyThousandCharacters)
{
    // There is no line break to cut at, so the cut falls inside the line and the full budget is
    // used.
    auto output = run("head -c 200000 /dev/zero | tr '\\0' a");
    EXPECT_EQ(output, tool_success("Exit code 0.\n[Earlier output shortened.]\n" + std::string(30000, 'a')));
}

TEST_F(CommandTool, ShortenedOutputKeepsWholeLinesAndSaysSo)
{
    // Multi-byte lines: 3000 lines of 30 box-drawing characters are 279,000 bytes.
    auto output = run("for i in $(seq 1 3000); do printf '%04d ──────────────────────────────\\n' $i; done");
    ASSERT_FALSE(output.is_error);
    std::string prefix = "Exit code 0.\n[Earlier output shortened.]\n";
    ASSERT_TRUE(output.content.starts_with(prefix)) << output.content.substr(0, 200);
    std::string text = output.content.substr(prefix.size());
    std::size_t count = 0;
    int previous = 0;
    for (std::size_t at = 0; at < text.size(); ++count) {
        std::size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        std::string_view entry(text.data() + at, end - at);
        // Four digits, a blank and 30 characters of 3 bytes make 95 bytes. A cut inside a line or
        // a character would change that size.
        ASSERT_EQ(entry.size(), 5 + 30 * 3) << entry; // a whole line, never a piece
        int number = std::stoi(std::string(entry.substr(0, 4)));
        // The first line shown may have any number, so the comparison starts with the second.
        if (previous) {
            ASSERT_EQ(number, previous + 1); // nothing dropped in the middle
        }
        previous = number;
        at = end + 1;
    }
    EXPECT_EQ(previous, 3000);
    // A loose lower bound: 100 such lines are only 9,600 bytes with their line ends.
    EXPECT_GT(count, 100u);
}

TEST_F(CommandTool, ASCIILinesBeyondTheBudgetKeepTheTail)
{
    auto output = run("seq 1 40000");
    ASSERT_TRUE(output.content.starts_with("Exit code 0.\n[Earlier output shortened.]\n"));
    EXPECT_TRUE(output.content.ends_with("\n39999\n40000\n"));
    std::string text = output.content.substr(std::string("Exit code 0.\n[Earlier output shortened.]\n").size());
    EXPECT_LE(text.size(), 30000u);
    // Lines here are 6 bytes with the line end, so dropping a partial one costs only a few bytes.
    // A larger gap would mean that output was thrown away needlessly.
    EXPECT_GT(text.size(), 29900u);
    std::string first = text.substr(0, text.find('\n'));
    EXPECT_EQ(std::to_string(std::stoi(first)), first);
}

TEST_F(CommandTool, TimeLimitKillsTheCommandAndItsChildren)
{
    auto started = Clock::now();
    // The session sleep would survive a signal to the shell's process group. The text "started"
    // must still be returned although the command never finished.
    auto output
        = run("sleep 300 & echo $! > bg.pid; setsid sleep 300 & echo $! > session.pid; echo started; sleep 300", 1);
    EXPECT_EQ(output, tool_error("The command timed out after 1 seconds.\nstarted\n"));
    EXPECT_LT(Clock::now() - started, 20s);
    for (auto file : { "bg.pid", "session.pid" }) {
        pid_t pid = pid_in(file);
        ASSERT_GT(pid, 0) << file;
        auto until = Clock::now() + 5s;
        while (alive(pid) && Clock::now() < until)
            std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(alive(pid)) << file;
    }
}

TEST_F(CommandTool, StopKillsAtOnce)
{
    runtime::CancellationToken stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(500ms);
        stop.cancel();
    });
    auto started = Clock::now();
    // The tool's own limit is 600 s, so a quick return can only come from the token.
    auto output = run("echo $$ > shell.pid; sleep 600", 600, stop);
    stopper.join();
    EXPECT_EQ(output, tool_error("Stopped by the user."));
    EXPECT_LT(Clock::now() - started, 10s);
    EXPECT_FALSE(alive(pid_in("shell.pid")));
}

TEST_F(CommandTool, BackgroundJobHoldingThePipesCostsTwoSecondsPerStream)
{
    auto started = Clock::now();
    EXPECT_EQ(run("(sleep 10 &); echo hi"), tool_success("Exit code 0.\nhi\n"));
    auto took = Clock::now() - started;
    // The shell exits at once, but the sleep keeps both pipes open. Each is waited for 2 s in
    // turn, about 4 s together, and still well short of the 10 s sleep.
    EXPECT_GE(took, 3500ms);
    EXPECT_LT(took, 9s);
    started = Clock::now();
    // With its output sent elsewhere the job holds neither pipe, so there is nothing to wait for.
    EXPECT_EQ(run("(sleep 10 > /dev/null 2>&1 &); echo hi"), tool_success("Exit code 0.\nhi\n"));
    EXPECT_LT(Clock::now() - started, 3s);
}

TEST_F(CommandTool, CommandsOfOtherRepliesDoNotHoldEachOthersPipes)
{
    // Had the slow command's pipes leaked into the quick one, its readers would wait 2 s per stream.
    auto slow = std::async(std::launch::async, [&] { return run("sleep 6 & exit 0"); });
    std::this_thread::sleep_for(200ms);
    auto started = Clock::now();
    EXPECT_EQ(run("true"), tool_success("Exit code 0. No output."));
    EXPECT_LT(Clock::now() - started, 3s);
    EXPECT_EQ(slow.get(), tool_success("Exit code 0. No output."));
}

TEST_F(CommandTool, AShellThatCannotStartIsReported)
{
    // The shell's path is used as given, and the system's reason becomes part of the message.
    auto output = execute_tool_call(RunCommand { "true", 5 }, p.project, std::string("/no/such/bash"), {});
    EXPECT_EQ(output, tool_error("The command could not start: No such file or directory"));
}

TEST_F(CommandTool, WithoutBashPowerShellGetsItsArguments)
{
    testing::TempFolder bin;
    auto fake = bin.write("powershell.exe", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    ::chmod(fake.c_str(), 0755);
    ScopedEnv path("PATH", bin.path().string());
    EXPECT_EQ(command_line("echo hi", std::nullopt),
        (std::vector<std::string> {
            "powershell.exe", "-NoLogo", "-NoProfile", "-NonInteractive", "-Command", "echo hi" }));
    auto output = execute_tool_call(RunCommand { "Get-Item 'a b'", 5 }, p.project, std::nullopt, {});
    // The command arrives as a single last argument with its quotes and blank intact.
    EXPECT_EQ(output, tool_success("Exit code 0.\n[-NoLogo][-NoProfile][-NonInteractive][-Command][Get-Item 'a b']"));
    // The folder does not exist, so the lookup of PowerShell fails and the start is reported as
    // failed.
    ScopedEnv empty("PATH", (bin.path() / "none").string());
    EXPECT_EQ(execute_tool_call(RunCommand { "x", 5 }, p.project, std::nullopt, {}),
        tool_error("The command could not start: No such file or directory"));
}

TEST(CommandOutputBuffer, KeepsHeadAndTailButShowsOnlyTheTail)
{
    CommandOutputBuffer buffer;
    std::string head = "HEAD\n" + std::string(20000, 'h') + "\n";
    buffer.append(head);
    // About 209,000 bytes follow the head, far beyond the budget, so the text must begin with a
    // whole later line.
    for (int i = 0; i < 20000; ++i)
        buffer.append("line " + std::to_string(i) + "\n");
    std::string text = buffer.text();
    EXPECT_TRUE(text.starts_with("[Earlier output shortened.]\nline "));
    EXPECT_EQ(text.find("HEAD"), std::string::npos);
    EXPECT_TRUE(text.ends_with("line 19999\n"));

    CommandOutputBuffer small;
    small.append("a\r\nb");
    EXPECT_EQ(small.text(), "a\nb");
}

} // namespace
} // namespace lv::agent::tools
