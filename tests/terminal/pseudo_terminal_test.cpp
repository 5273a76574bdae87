/*
 * Runs small shell scripts on real pseudo-terminals and checks what the controller side prints,
 * how the program ends and which processes remain. The fixture opens the pair, spawns the command
 * as a SessionLeader on the child side and then drops that side, so the end of the program shows
 * as the end of output. Scripts print a marker such as READY, which read_until waits for before a
 * test looks at process ids or kills the leader. Process state comes from /proc, so those checks
 * need Linux. Blocking reads and writes run on their own threads and share a StopSignal with the
 * test thread.
 */
#include "platform/pseudo_terminal.hpp"
#include "terminal_fixture.hpp"

#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <set>
#include <sstream>

namespace lv::testing {
namespace {

using namespace std::chrono_literals;
using platform::PtyCommand;
using platform::SessionLeader;
using platform::StopSignal;

// Reads the controller until `needle` was printed or the time is up; returns all that was read.
std::string read_until(int controller, const std::string& needle, std::chrono::seconds timeout = 20s)
{
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (seen.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        // Waits at most 100 ms per turn, so the deadline is looked at again even when the program
        // prints nothing. An interrupted poll just goes round once more.
        pollfd fd { controller, POLLIN, 0 };
        if (poll(&fd, 1, 100) <= 0) continue;
        char chunk[4096];
        ssize_t n = read(controller, chunk, sizeof chunk);
        if (n > 0) seen.append(chunk, static_cast<std::size_t>(n));
        // Linux answers EIO on the controller once no process holds the child side. That is the
        // normal end of output, so the text read so far is returned at once instead of at the
        // deadline.
        if (n < 0 && errno == EIO) break;
    }
    return seen;
}

// Whole lines: the terminal keeps them for a reader, so once its buffer is full a write waits.
std::string lines(std::size_t size)
{
    // Grows by whole 23-byte lines and may pass the wanted size: 256 * 1024 = 262144 gives 11398
    // lines, or 262154 bytes.
    std::string text;
    while (text.size() < size)
        text += "a line of pasted input\n";
    return text;
}

// Both fields stay 0 when the process is gone. The kernel also reports tty 0 for a process without
// a controlling terminal.
struct ProcessStat {
    pid_t session = 0;
    int tty = 0;
};

ProcessStat stat_of(pid_t pid)
{
    std::string text = process_stat(pid);
    if (text.rfind(')') == std::string::npos) return {};
    // The program name stands in parentheses and may itself hold spaces or a ')', so parsing
    // starts two characters after the last one: "42 (a b) S 1 42 42 34816" leaves "S 1 42 42
    // 34816", where the fourth value is the session and the fifth the terminal.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    char state;
    int parent, group;
    ProcessStat stat;
    rest >> state >> parent >> group >> stat.session >> stat.tty;
    return stat;
}

// Tests keep the leader as a local, so it is destroyed before the terminal pair and the folder
// held here.
class PseudoTerminalTest : public ::testing::Test {
protected:
    // Starts /bin/sh with the script on a new 80 x 24 terminal; the test thread owns the leader.
    SessionLeader start(const std::string& script, std::vector<std::pair<std::string, std::string>> env = {})
    {
        PtyCommand command { "/bin/sh", { "-c", script }, std::move(env), folder.path().string() };
        return start(command);
    }

    SessionLeader start(const PtyCommand& command)
    {
        auto opened = platform::open_pseudo_terminal({ 80, 24 });
        EXPECT_TRUE(opened);
        pty = std::move(*opened);
        auto leader = SessionLeader::spawn(command, pty.child_side.get());
        // A gtest ASSERT needs a function that returns void, so a failed spawn throws instead and
        // ends the test with the system's message.
        if (!leader) throw std::runtime_error("spawn failed: " + leader.error().message());
        // Only the program holds the child side now, so its end is seen as the end of output.
        pty.child_side.reset();
        return std::move(*leader);
    }

    TempFolder folder;
    platform::PtyPair pty;
};

TEST_F(PseudoTerminalTest, ProgramLeadsASessionOnItsTerminalInTheFolder)
{
    // READY is printed last, so everything before it is in the text once it shows up. exec then
    // turns the shell into sleep under the same pid, which keeps /proc readable for the checks
    // below.
    auto leader = start("test -t 0 && test -t 1 && test -t 2 && echo TTY; echo \"CWD:$(pwd)\"; "
                        "echo \"VAR:$LV_SAMPLE:$HOME_MARK\"; stty size; echo READY; exec sleep 60",
        { { "LV_SAMPLE", "value" }, { "HOME_MARK", "replaced" } });
    std::string text = read_until(pty.controller.get(), "READY");
    EXPECT_NE(text.find("TTY"), std::string::npos) << text;
    // The shell may print its folder with symbolic links resolved, hence the canonical form.
    EXPECT_NE(text.find("CWD:" + std::filesystem::canonical(folder.path()).string()), std::string::npos) << text;
    EXPECT_NE(text.find("VAR:value:replaced"), std::string::npos) << text;
    // stty prints rows before columns, so a terminal of 80 columns and 24 rows reads "24 80".
    EXPECT_NE(text.find("24 80"), std::string::npos) << text;
    auto stat = stat_of(leader.pid());
    // A session's id is the pid of its leader, so equal numbers show that the program leads its
    // own session.
    EXPECT_EQ(stat.session, leader.pid());
    EXPECT_NE(stat.tty, 0);
    // Without the kill, the wait would last as long as the sleep.
    leader.killer()->kill();
    EXPECT_TRUE(leader.wait_exit());
}

TEST_F(PseudoTerminalTest, ProgramInheritsOnlyItsStandardStreamsAndDefaultSignals)
{
    // A descriptor the backend left inheritable, and a signal it ignores.
    platform::UniqueFd leaked(open("/dev/null", O_RDONLY));
    ASSERT_TRUE(leaked);
    struct sigaction ignore {
    }, previous {};
    ignore.sa_handler = SIG_IGN;
    // An ignored signal stays ignored across exec, unlike a handler. Were it passed on, SIGPIPE
    // (13) would set bit 12 and the mask would read 0000000000001000.
    sigaction(SIGPIPE, &ignore, &previous);
    auto leader = start("grep SigIgn /proc/$$/status; echo READY; exec sleep 60");
    // Signal actions belong to the whole process, so the old one returns as soon as the program
    // has been spawned.
    sigaction(SIGPIPE, &previous, nullptr);
    std::string text = read_until(pty.controller.get(), "READY");
    EXPECT_NE(text.find("SigIgn:\t0000000000000000"), std::string::npos) << text;
    // Once the shell has become sleep, and exec has closed the shell's own descriptors, only the
    // inherited ones are left.
    std::set<std::string> fds;
    EXPECT_TRUE(eventually([&] {
        // Refilled on each try, so a failure prints the set seen by the last one.
        fds.clear();
        std::error_code error;
        for (const auto& entry :
            std::filesystem::directory_iterator("/proc/" + std::to_string(leader.pid()) + "/fd", error))
            fds.insert(entry.path().filename().string());
        // The name and the descriptors must match in the same try; READY is printed before exec,
        // so the first tries may still see the shell.
        return read_file("/proc/" + std::to_string(leader.pid()) + "/comm") == "sleep\n"
            && fds == std::set<std::string> { "0", "1", "2" };
    })) << ::testing::PrintToString(fds);
    leader.killer()->kill();
}

TEST_F(PseudoTerminalTest, ResizeReachesTheProgram)
{
    // Runs whatever line is typed, so the test can ask for the size again after the change.
    auto leader = start("while read -r line; do eval \"$line\"; done");
    platform::StopSignal stop = *StopSignal::create();
    // The result is an error code, which is false on success.
    ASSERT_FALSE(platform::write_input(pty.controller.get(), "stty size\n", stop));
    // Seeing the old size first proves that the first stty ran before the resize; otherwise both
    // could print the new one.
    EXPECT_NE(read_until(pty.controller.get(), "24 80").find("24 80"), std::string::npos);
    ASSERT_FALSE(platform::resize_pseudo_terminal(pty.controller.get(), { 100, 30 }));
    ASSERT_FALSE(platform::write_input(pty.controller.get(), "stty size\n", stop));
    EXPECT_NE(read_until(pty.controller.get(), "30 100").find("30 100"), std::string::npos);
    leader.killer()->kill();
}

TEST_F(PseudoTerminalTest, ExitCodeOrEndingSignal)
{
    auto exited = start("exit 3");
    auto end = exited.wait_exit();
    ASSERT_TRUE(end);
    // Exactly one of code and signal is set: a normal exit gives the code, a fatal signal gives
    // the signal.
    EXPECT_EQ(end->code, 3);
    EXPECT_EQ(end->signal, std::nullopt);

    auto killed = start("kill -TERM $$");
    end = killed.wait_exit();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, std::nullopt);
    EXPECT_EQ(end->signal, SIGTERM);
}

TEST_F(PseudoTerminalTest, ReapReturnsOnceTheSessionIsGone)
{
    // The job inherits the ignored hang-up and so outlives the shell that started it.
    auto leader = start("trap '' HUP; sleep 300 & echo BG:$!; echo READY; exit 0");
    std::string text = read_until(pty.controller.get(), "READY");
    auto background = numbers_after(text, "BG");
    ASSERT_EQ(background.size(), 1u) << text;
    ASSERT_TRUE(leader.wait_exit());
    EXPECT_FALSE(process_gone(background[0]));
    leader.reap();
    // Checked without eventually, because the job must already be gone when reap returns.
    EXPECT_TRUE(process_gone(background[0]));
}

TEST_F(PseudoTerminalTest, KillerEndsTheWholeSession)
{
    // Three kinds of job that a plain hang-up or a kill of one process group could miss. Without
    // job control the setsid job is no group leader, so setsid runs sleep in its own process and
    // $! still names it.
    auto leader = start("sleep 300 & echo BG:$!; setsid sleep 300 & echo DETACHED:$!; "
                        "(trap '' HUP TERM; sleep 300) & echo SUB:$!; echo READY; wait");
    std::string text = read_until(pty.controller.get(), "READY");
    std::vector<pid_t> pids { leader.pid() };
    for (const char* label : { "BG", "DETACHED", "SUB" }) {
        auto found = numbers_after(text, label);
        ASSERT_EQ(found.size(), 1u) << label << " in " << text;
        pids.push_back(found[0]);
    }
    // setsid runs some time after the label is printed. Waiting for it makes sure that the kill
    // meets a job outside the leader's session; index 2 is DETACHED, after the leader and BG.
    EXPECT_TRUE(eventually([&] { return stat_of(pids[2]).session == pids[2]; }))
        << "setsid gave the job a session of its own";
    for (pid_t pid : pids)
        EXPECT_FALSE(process_gone(pid)) << pid;

    leader.killer()->kill();
    auto end = leader.wait_exit();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->signal, SIGKILL);
    for (pid_t pid : pids)
        EXPECT_TRUE(eventually([&] { return process_gone(pid); })) << pid;
}

TEST_F(PseudoTerminalTest, KillerSweepsTheSessionAfterTheLeaderEnded)
{
    // The job ignores the hang-up the kernel sends when the leader ends, as a job of an
    // interactive shell (in a process group of its own) never gets it.
    auto leader = start("trap '' HUP; sleep 300 & echo BG:$!; echo READY; exit 5");
    std::string text = read_until(pty.controller.get(), "READY");
    auto background = numbers_after(text, "BG");
    ASSERT_EQ(background.size(), 1u) << text;
    auto end = leader.wait_exit();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->code, 5);
    // Shows that waiting for the leader left the job alone, so its end below is the work of the
    // killer.
    EXPECT_FALSE(process_gone(background[0]));
    leader.killer()->kill();
    EXPECT_TRUE(eventually([&] { return process_gone(background[0]); }));
}

TEST_F(PseudoTerminalTest, OutputEndsWhenTheProgramEnds)
{
    // Printed without a newline, as the terminal would turn one into "\r\n" and the exact
    // comparison would fail.
    auto leader = start("printf finished");
    auto stop = *StopSignal::create();
    std::vector<char> buffer(16384);
    std::string text;
    // A result of 0 ends the loop. Nothing raises the stop signal here, so it has to come from the
    // end of the program.
    for (std::size_t n; (n = platform::read_output(pty.controller.get(), buffer, stop)) > 0;)
        text.append(buffer.data(), n);
    EXPECT_EQ(text, "finished");
    EXPECT_TRUE(leader.wait_exit());
}

TEST_F(PseudoTerminalTest, StopWakesTheReaderAndABlockedWriter)
{
    // sleep never reads its input, so a large paste fills the terminal and the write waits.
    auto leader = start("exec sleep 300");
    auto stop = std::make_shared<StopSignal>(*StopSignal::create());
    int controller = pty.controller.get();
    auto writer
        = std::async(std::launch::async, [&] { return platform::write_input(controller, lines(256 * 1024), *stop); });
    // Takes what the terminal echoes of the paste, then waits for more output, since sleep prints
    // nothing.
    auto reader = std::async(std::launch::async, [&] {
        std::vector<char> buffer(16384);
        std::size_t total = 0;
        for (std::size_t n; (n = platform::read_output(controller, buffer, *stop)) > 0;)
            total += n;
        return total;
    });
    EXPECT_EQ(writer.wait_for(300ms), std::future_status::timeout);
    EXPECT_FALSE(stop->raised());
    stop->raise();
    EXPECT_TRUE(stop->raised());
    ASSERT_EQ(writer.wait_for(20s), std::future_status::ready);
    // The error tells a stopped write apart from a finished one, which yields no error.
    EXPECT_EQ(writer.get(), std::errc::operation_canceled);
    ASSERT_EQ(reader.wait_for(20s), std::future_status::ready);
    leader.killer()->kill();
}

TEST_F(PseudoTerminalTest, InputNobodyCanReadIsDropped)
{
    auto leader = start("exit 0");
    ASSERT_TRUE(leader.wait_exit());
    auto stop = *StopSignal::create();
    int controller = pty.controller.get();
    auto writer
        = std::async(std::launch::async, [&] { return platform::write_input(controller, lines(256 * 1024), stop); });
    ASSERT_EQ(writer.wait_for(20s), std::future_status::ready);
    // With no program left to read, the write must return without error instead of waiting for
    // room that cannot come.
    EXPECT_FALSE(writer.get());
    stop.raise();
}

TEST_F(PseudoTerminalTest, GatewayCredentialIsNotInherited)
{
    ScopedEnv env;
    env.set("LUMAVELL_GATEWAY_TOKEN", "secret-value");
    env.set("LV_KEPT", "kept");
    // The "-" form prints the fallback just for an unset variable, so "withheld" proves that the
    // name is absent and not merely blank. LV_KEPT shows that other variables still pass through.
    auto leader = start("echo \"[${LUMAVELL_GATEWAY_TOKEN-withheld}:$LV_KEPT]\"; echo READY");
    std::string text = read_until(pty.controller.get(), "READY");
    EXPECT_NE(text.find("[withheld:kept]"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret-value"), std::string::npos) << text;
    EXPECT_TRUE(leader.wait_exit());
}

TEST_F(PseudoTerminalTest, BareNamesAreFoundOnAbsolutePathFolders)
{
    ScopedEnv env;
    env.set("PATH", "/usr/bin:/bin");
    auto leader = start(PtyCommand { "sh", { "-c", "echo BARE" }, {}, folder.path().string() });
    EXPECT_NE(read_until(pty.controller.get(), "BARE").find("BARE"), std::string::npos);
    EXPECT_TRUE(leader.wait_exit());
}

TEST_F(PseudoTerminalTest, SpawnFailuresAreReported)
{
    struct Case {
        const char* name;
        PtyCommand command;
        std::errc error;
    };
    write_program(folder, "plain/tool", "exit 0");
    std::filesystem::create_directories(folder / "adir");
    ScopedEnv env;
    // Gives three entries: a folder that does not exist, an empty one and the relative "plain".
    // With the working folder set below, "plain" would lead to a real tool, so finding it would
    // show that relative entries are searched.
    env.set("PATH", (folder / "empty").string() + "::plain");
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    // The tool cases name a file that exists from the test's working folder, while the programs
    // are to start in "/". The folder case fails with a different error because the path exists
    // but cannot be executed.
    std::vector<Case> cases {
        { "missing program", { "/no/such/program", {}, {}, "/" }, std::errc::no_such_file_or_directory },
        { "bare name not on path", { "tool", {}, {}, "/" }, std::errc::no_such_file_or_directory },
        { "relative path", { "plain/tool", {}, {}, "/" }, std::errc::no_such_file_or_directory },
        { "missing folder", { "/bin/sh", {}, {}, (folder / "gone").string() }, std::errc::no_such_file_or_directory },
        { "folder as program", { (folder / "adir").string(), {}, {}, "/" }, std::errc::permission_denied },
    };
    for (const auto& c : cases) {
        auto opened = platform::open_pseudo_terminal({ 80, 24 });
        ASSERT_TRUE(opened);
        auto leader = SessionLeader::spawn(c.command, opened->child_side.get());
        ASSERT_FALSE(leader) << c.name;
        EXPECT_EQ(leader.error(), c.error) << c.name << ": " << leader.error().message();
    }
    std::filesystem::current_path(previous);
}

} // namespace
} // namespace lv::testing
