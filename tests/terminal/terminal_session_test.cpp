/*
 * Runs real shells in a terminal and checks what reaches a recording channel. A test spawns a
 * session on a temporary folder, types through the session's input and then waits on the channel,
 * because output and exit arrive asynchronously. Dropping the session pointer is itself a tested
 * action: it must end the shell and its jobs and wake a blocked write. Tests that expect silence
 * sleep for a moment before they look.
 */
#include "terminal/terminal_session.hpp"
#include "terminal_fixture.hpp"

#include <future>
#include <gtest/gtest.h>
#include <regex>

namespace lv::testing {
namespace {

using namespace std::chrono_literals;
using terminal::ShellCommand;

class TerminalSessionTest : public ::testing::Test {
protected:
    // Takes columns first, then rows, and attaches the fixture's channel, so sessions opened in
    // one test record into the same place.
    std::shared_ptr<terminal::TerminalSession> open(std::uint16_t cols = 80, std::uint16_t rows = 24)
    {
        auto session = terminal::spawn_terminal(bash_in(folder.path()), cols, rows, channel);
        // Throws because ASSERT macros only work in functions returning void. GoogleTest reports
        // the exception as a failure of the test.
        if (!session) throw std::runtime_error(session.error().message());
        return *session;
    }

    void type(terminal::TerminalSession& session, std::string_view text)
    {
        // A failed ASSERT here leaves only this helper; the calling test is marked failed but runs
        // on.
        auto written = terminal::write_terminal(*session.input(), text);
        ASSERT_TRUE(written) << written.error().message();
    }

    TempFolder folder;
    std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
};

TEST_F(TerminalSessionTest, TypedInputIsEchoedAndRun)
{
    auto session = open();
    type(*session, "echo \"sum=$((6*7))\"; pwd\r");
    // The echoed command holds the formula, not its result, so sum=42 can only come from the shell
    // having run it.
    ASSERT_TRUE(channel->wait_for_output("sum=42")) << channel->output();
    EXPECT_NE(channel->output().find("echo \"sum=$((6*7))\""), std::string::npos);
    EXPECT_TRUE(channel->wait_for_output(std::filesystem::canonical(folder.path()).string()));
    for (const auto& message : channel->messages()) {
        // The first key must be the type, so key order in the message counts as well as content.
        ASSERT_EQ(message.begin().key(), "type");
        EXPECT_EQ(message["type"], "output");
    }
}

TEST_F(TerminalSessionTest, ResizeReachesTheShell)
{
    auto session = open();
    type(*session, "stty size\r");
    ASSERT_TRUE(channel->wait_for_output("24 80"));
    // The first answer has to be in before the resize, or that stty could already report the new
    // size. It prints rows before columns, so 80 by 24 reads "24 80" and resize(100, 30) reads "30
    // 100".
    ASSERT_TRUE(session->resize(100, 30));
    type(*session, "stty size\r");
    EXPECT_TRUE(channel->wait_for_output("30 100")) << channel->output();
}

TEST_F(TerminalSessionTest, ExitSendsTheCode)
{
    auto session = open();
    type(*session, "exit 3\r");
    auto exit = channel->wait_for_exit();
    ASSERT_TRUE(exit);
    // Comparing the dumped text pins the key order too, with type before code.
    EXPECT_EQ(exit->dump(), R"({"type":"exit","code":3})");
    // The session stays usable: writes to an ended shell are accepted and dropped.
    type(*session, "echo ignored\r");
    EXPECT_TRUE(session->resize(90, 30));
}

TEST_F(TerminalSessionTest, DroppingTheSessionKillsShellAndBackgroundJobs)
{
    auto session = open();
    type(*session, "sleep 300 & echo \"PIDS:$$:$!\"\r");
    ASSERT_TRUE(channel->wait_for_output("PIDS:")) << channel->output();
    ASSERT_TRUE(channel->wait_for_output("\n"));
    std::smatch match;
    // Declared outside the lambda because the match holds iterators into this string and is read
    // after the lambda returns.
    std::string text;
    // The echoed command line already contains "PIDS:", with $$ and $! unexpanded. Only the regex,
    // which wants digits, tells the shell's own answer from that echo.
    ASSERT_TRUE(eventually([&] {
        text = channel->output();
        return std::regex_search(text, match, std::regex("PIDS:([0-9]+):([0-9]+)"));
    }));
    pid_t shell = std::stoi(match[1]), job = std::stoi(match[2]);
    // Both processes must be seen alive first, otherwise their absence after the reset would prove
    // nothing.
    EXPECT_FALSE(process_gone(shell));
    EXPECT_FALSE(process_gone(job));
    session.reset();
    EXPECT_TRUE(eventually([&] { return process_gone(shell) && process_gone(job); }));
    auto exit = channel->wait_for_exit();
    ASSERT_TRUE(exit);
    // A process ended by a signal is reported as 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ((*exit)["code"], 128 + SIGKILL);
}

TEST_F(TerminalSessionTest, ClosingWakesAPasteTheShellDoesNotRead)
{
    auto session = open();
    type(*session, "echo \"PID:$$\"; sleep 300\r");
    ASSERT_TRUE(eventually([&] { return number_after(channel->output(), "PID") > 0; }));
    pid_t shell = number_after(channel->output(), "PID");
    // Were it ever read, the paste would leave a marker file behind.
    std::string line = "touch " + (folder / "marker").string() + "\n";
    std::string paste;
    // Adds whole lines while the total stays under 204800 bytes, more than the terminal takes in
    // while the shell sleeps, so the write has to block.
    while (paste.size() + line.size() < 200 * 1024)
        paste += line;
    // Taken before the reset, since the writing thread still uses it once session is empty.
    auto input = session->input();
    auto write = std::async(std::launch::async, [&] { return terminal::write_terminal(*input, paste); });
    // A timeout shows that the write is really stuck, so its later return is due to the close.
    EXPECT_EQ(write.wait_for(300ms), std::future_status::timeout);
    session.reset();
    ASSERT_EQ(write.wait_for(20s), std::future_status::ready);
    auto result = write.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "This terminal has closed. Open a new one.");
    EXPECT_TRUE(eventually([&] { return process_gone(shell); }));
    // Gives a shell that did read the paste time to create the marker before its absence is
    // checked.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(std::filesystem::exists(folder / "marker"));
}

TEST_F(TerminalSessionTest, EmptyWriteIsAccepted)
{
    auto session = open();
    EXPECT_TRUE(terminal::write_terminal(*session->input(), ""));
}

TEST_F(TerminalSessionTest, InvalidOutputBecomesReplacementCharacters)
{
    auto session = open();
    // The shell's printf turns octal 377 into the byte FF, which is invalid, and 342 202 254 into
    // E2 82 AC, the euro sign, which must survive intact beside it.
    type(*session, "printf 'X\\377A\\342\\202\\254Y\\n'\r");
    EXPECT_TRUE(channel->wait_for_output("X\xEF\xBF\xBD"
                                         "A\xE2\x82\xAC"
                                         "Y"))
        << channel->output();
}

TEST_F(TerminalSessionTest, BackspaceErasesWholeCharactersInLineMode)
{
    // Three characters of two, three and four bytes, erased with three Backspaces: what a
    // line-mode reader gets is the line without them, never stray bytes of a character.
    struct Case {
        const char* reader;
        std::string script;
    };
    for (const auto& c :
        { Case { "head", "head -n1 > got" }, Case { "read", "IFS= read -r line; printf '%s\\n' \"$line\" > got" } }) {
        // A fresh channel for each reader, so the first shell's exit is not taken for the
        // second's.
        auto recorded = std::make_shared<RecordingChannel>();
        auto session = terminal::spawn_terminal(
            ShellCommand { "/bin/sh", { "-c", c.script }, {}, folder.path().string() }, 80, 24, recorded);
        ASSERT_TRUE(session) << session.error().message();
        // 7F is the byte Backspace sends. The literal is split before b because b is a hex digit
        // and would be read as part of the escape.
        type(**session,
            "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\x7F\x7F"
            "b\n");
        // The file is complete only once the shell has exited, so the wait comes before the read.
        auto exit = recorded->wait_for_exit();
        ASSERT_TRUE(exit) << c.reader;
        EXPECT_EQ((*exit)["code"], 0) << c.reader;
        EXPECT_EQ(read_file(folder / "got"), "ab\n") << c.reader;
    }
}

TEST_F(TerminalSessionTest, DeadChannelLosesOutputButTheShellRuns)
{
    auto session = open();
    channel->kill();
    type(*session, "echo lost\r");
    // Lets the output of the first echo run into the dead channel before the session is used
    // again.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(terminal::write_terminal(*session->input(), "echo still\r"));
    EXPECT_TRUE(session->resize(81, 25));
}

TEST_F(TerminalSessionTest, SizeLimits)
{
    struct Case {
        std::uint16_t cols, rows;
        bool accepted;
    };
    // The accepted range is 2 to 1000 columns and 2 to 500 rows. The cases sit on each bound and
    // one step outside it, such as 1000 against 1001.
    for (auto c : { Case { 2, 2, true }, Case { 1000, 500, true }, Case { 1, 24, false }, Case { 1001, 24, false },
             Case { 80, 1, false }, Case { 80, 501, false }, Case { 0, 0, false } }) {
        auto opened = terminal::spawn_terminal(bash_in(folder.path()), c.cols, c.rows, channel);
        EXPECT_EQ(opened.has_value(), c.accepted) << c.cols << "x" << c.rows;
        if (!c.accepted) {
            EXPECT_EQ(opened.error().message(), "The terminal is too small or too large.");
        }
    }
    auto session = open();
    // A running session must apply the same bounds and message as a new one.
    for (auto c : { Case { 2, 2, true }, Case { 1000, 500, true }, Case { 1, 24, false }, Case { 1001, 24, false },
             Case { 80, 1, false }, Case { 80, 501, false } }) {
        auto resized = session->resize(c.cols, c.rows);
        EXPECT_EQ(resized.has_value(), c.accepted) << c.cols << "x" << c.rows;
        if (!c.accepted) {
            EXPECT_EQ(resized.error().message(), "The terminal is too small or too large.");
        }
    }
}

TEST_F(TerminalSessionTest, AShellThatCannotStartLeavesNothingBehind)
{
    // The first command names a missing program, the second a real one in a missing folder. Both
    // must give the same message.
    for (auto command : { ShellCommand { "pwsh-not-installed", { "-NoLogo" }, {}, folder.path().string() },
             ShellCommand { "/usr/bin/bash", {}, {}, (folder / "gone").string() } }) {
        auto opened = terminal::spawn_terminal(command, 80, 24, channel);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message(), "The terminal could not start. Try again.");
    }
    // A stray exit or output message would arrive late, so wait before asserting that none came.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(channel->messages().empty());
}

} // namespace
} // namespace lv::testing
