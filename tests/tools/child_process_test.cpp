/*
 * Runs real bash scripts and small programs through run_captured and ChildProcess and checks what
 * reaches the child, what comes back and what is left running. Most scripts report on themselves
 * through /proc or write process ids into files in a temporary folder, which the tests then read
 * to see whether those processes are gone. The last test covers the search for a program in PATH.
 * The tests need Linux, since they read /proc, and some change state of the whole test process,
 * such as environment, signal handling or current folder, and put it back or reset it.
 */
#include "platform/child_process.hpp"
#include "platform/executable_lookup.hpp"
#include "support/temp_folder.hpp"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace lv::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::TempFolder;

// The script travels as one argument after -c, so quoting inside it is bash's business alone.
ProcessSpec bash(std::string script)
{
    ProcessSpec spec;
    spec.program = "bash";
    spec.args = { "-c", std::move(script) };
    return spec;
}

// Keeps up to 1 MiB of each stream and uses a token that nobody cancels. A failed run is recorded
// with EXPECT, because ASSERT cannot be used in a function that returns a value; the caller then
// goes on with an empty result.
CapturedOutput run_ok(const ProcessSpec& spec, std::chrono::milliseconds limit = 20s)
{
    runtime::CancellationToken token;
    auto result = run_captured(spec, token, limit, 1 << 20);
    EXPECT_TRUE(result.has_value());
    return result ? *result : CapturedOutput {};
}

// Alive means running or stopped; a zombie waiting for a parent that never reaps counts as gone.
bool alive(pid_t pid)
{
    // For a process that no longer exists the file cannot be opened, the text stays empty and the
    // search below finds no bracket, so the answer is false.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The program name stands in brackets and may itself hold spaces or brackets, so only the last
    // closing one is a sure anchor. In "1234 (bash) S 1" it is at index 10 and the state letter at
    // 12.
    auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    char state = text[close + 2];
    return state != 'Z' && state != 'X';
}

// Polls because a killed process disappears a little after the signal is sent. The last check
// after the loop covers a process that ended during the final sleep.
bool gone_within(pid_t pid, std::chrono::milliseconds limit)
{
    auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        if (!alive(pid)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return !alive(pid);
}

// The script creates the file at its own pace, so a missing or still empty file means trying
// again. The result is 0 when the limit passes, and callers must check for that before they use it
// as a process id.
pid_t read_pid(const std::filesystem::path& file, std::chrono::milliseconds limit = 10s)
{
    auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        std::ifstream in(file);
        pid_t pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

TEST(RunCaptured, CapturesBothStreamsAndTheExitCode)
{
    auto result = run_ok(bash("printf out; printf err >&2; exit 3"));
    EXPECT_EQ(result.out, "out");
    EXPECT_EQ(result.err, "err");
    // A non-zero exit is still a successful run: the code is data in the status, and the signal
    // stays empty.
    EXPECT_EQ(result.status.code, 3);
    EXPECT_FALSE(result.status.signal);
}

TEST(RunCaptured, ReportsTheSignalThatEndedTheProgram)
{
    // $$ is the shell's own id, so the shell ends itself by the signal and has no exit code to
    // report.
    auto result = run_ok(bash("kill -TERM $$"));
    EXPECT_FALSE(result.status.code);
    EXPECT_EQ(result.status.signal, SIGTERM);
}

TEST(RunCaptured, CapsEachStreamAndKeepsReading)
{
    runtime::CancellationToken token;
    // 1 MB through each pipe: a reader that stopped at the cap would leave the writer blocked.
    auto result = run_captured(
        bash("head -c 1000000 /dev/zero; head -c 1000000 /dev/zero >&2; echo done >&2"), token, 20s, 1000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->out.size(), 1000u);
    EXPECT_EQ(result->err.size(), 1000u);
    EXPECT_TRUE(result->out_truncated);
    EXPECT_TRUE(result->err_truncated);
    // Exit code 0 shows that the writer got through all its output, including the line after the
    // second megabyte.
    EXPECT_EQ(result->status.code, 0);
}

TEST(RunCaptured, PassesArgumentsUnchangedWithoutAShell)
{
    ProcessSpec spec;
    spec.program = "printf";
    // printf repeats its format for each further argument, so the brackets show where one argument
    // ends. A shell in between would have split "a b", expanded $HOME and *, and stumbled over the
    // quotes.
    spec.args = { "[%s]", "a b", "$HOME", "*", "'\"" };
    EXPECT_EQ(run_ok(spec).out, "[a b][$HOME][*]['\"]");
}

TEST(RunCaptured, EnvironmentIsInheritedMinusRemovedPlusSet)
{
    ::setenv("LV_TEST_KEPT", "kept", 1);
    ::setenv("LV_TEST_REMOVED", "removed", 1);
    ::setenv("LV_TEST_REPLACED", "old", 1);
    // The form with -unset prints its word only when the variable does not exist, so an empty
    // leftover would show. The count must be 1: a new value appended beside the inherited one
    // would give two entries.
    auto spec = bash("echo \"$LV_TEST_KEPT|${LV_TEST_REMOVED-unset}|$LV_TEST_REPLACED|$LV_TEST_NEW\"; env | grep -c "
                     "'^LV_TEST_REPLACED='");
    spec.remove_env = { "LV_TEST_REMOVED" };
    spec.set_env = { { "LV_TEST_REPLACED", "new" }, { "LV_TEST_NEW", "fresh" } };
    EXPECT_EQ(run_ok(spec).out, "kept|unset|new|fresh\n1\n");
    ::unsetenv("LV_TEST_KEPT");
    ::unsetenv("LV_TEST_REMOVED");
    ::unsetenv("LV_TEST_REPLACED");
}

TEST(RunCaptured, StartsInTheWorkingFolderByPathOrHandle)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "by-path");
    std::filesystem::create_directory(folder / "by-handle");
    auto spec = bash("pwd");
    spec.working_folder = (folder / "by-path").string();
    EXPECT_EQ(run_ok(spec).out, (folder / "by-path").string() + "\n");

    // O_PATH gives a handle to the folder itself rather than to its name, which is why it survives
    // the rename below.
    UniqueFd handle(::open((folder / "by-handle").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(handle);
    // The handle wins, even after the folder was renamed.
    std::filesystem::rename(folder / "by-handle", folder / "renamed");
    // working_folder still names by-path here, so the result also shows which of the two settings
    // is used. The handle must stay open until the child has started.
    spec.working_folder_fd = handle.get();
    EXPECT_EQ(run_ok(spec).out, (folder / "renamed").string() + "\n");
}

TEST(RunCaptured, StandardInputIsTheNullDevice)
{
    auto started = Clock::now();
    // cat ends at once on the null device. With an inherited terminal or an open pipe it would
    // wait for input and run into the time limit.
    auto result = run_ok(bash("cat; readlink /proc/self/fd/0"));
    EXPECT_EQ(result.out, "/dev/null\n");
    EXPECT_LT(Clock::now() - started, 10s);
}

TEST(RunCaptured, WritesGivenInputWhileReadingOutput)
{
    // cat sends back what it reads. If all input were written before any output was read, cat
    // would block on its full output pipe and stop reading, and both sides would wait for each
    // other.
    std::string input(3 << 20, 'x'); // more than the pipe buffers on both sides hold
    auto spec = bash("cat");
    spec.stdin_pipe = true;
    spec.input = input;
    runtime::CancellationToken token;
    // The cap of 8 MiB leaves room for the whole 3 MiB, so a shorter result means lost data and
    // not a cut.
    auto result = run_captured(spec, token, 20s, 8 << 20);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->out.size(), input.size());
}

TEST(RunCaptured, ChildHasItsOwnSessionAndNoTerminal)
{
    // The sixth field of stat is the session id, and it equals the process id only for the leader
    // of a session. tty comes last, so its exit code 1 for "not a tty" becomes that of the script.
    auto result = run_ok(bash("read -r _ _ _ _ _ sid _ < /proc/$$/stat; [ \"$sid\" = $$ ] && echo leader; tty"));
    EXPECT_EQ(result.out, "leader\nnot a tty\n");
    EXPECT_EQ(result.status.code, 1);
}

TEST(RunCaptured, ChildSeesOnlyTheThreeStandardStreams)
{
    // A descriptor of ours without CLOEXEC must still not reach the child.
    int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // ls is a process of its own, so it lists the shell's descriptors untouched.
    auto result = run_ok(bash("ls /proc/$$/fd | tr '\\n' ' '"));
    ::close(leaked);
    EXPECT_EQ(result.out, "0 1 2 ");
}

TEST(RunCaptured, SignalStateIsResetForTheChild)
{
    // Ignored signals and the blocked mask both pass through exec to a new program, so the test
    // sets one of each that the child would inherit.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    auto result = run_ok(bash("grep -E '^(SigBlk|SigIgn)' /proc/self/status"));
    // Both settings are restored before the first ASSERT, which would leave the test early and let
    // them leak into later ones.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    std::signal(SIGPIPE, previous);
    unsigned long long blocked = 0, ignored = 0;
    // Blanks in the format also match tabs and line ends, so one call reads both lines. SigBlk
    // stands before SigIgn in the status file.
    ASSERT_EQ(std::sscanf(result.out.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2) << result.out;
    EXPECT_EQ(blocked, 0u);
    // Signals 1 to 31; glibc keeps its two internal real-time signals ignored across posix_spawn.
    EXPECT_EQ(ignored & 0x7fffffffu, 0u) << result.out;
}

TEST(RunCaptured, MissingOrUnrunnableProgramIsNotStarted)
{
    TempFolder folder;
    auto plain = folder.write("plain.sh", "#!/bin/sh\necho hi\n");
    runtime::CancellationToken token;
    // Three ways to fail: a name not found in PATH, a file without permission to execute and a
    // path that does not exist. run_captured reports NotStarted for all three.
    for (std::string program : { std::string("no-such-program-lumavell"), plain.string(), std::string("/no/such") }) {
        ProcessSpec spec;
        spec.program = program;
        auto result = run_captured(spec, token, 5s, 100);
        ASSERT_FALSE(result) << program;
        EXPECT_EQ(result.error(), RunFailure::NotStarted) << program;
    }
    // spawn keeps the system's reason, so here the missing file and the missing permission can be
    // told apart.
    ProcessSpec spec;
    spec.program = "/no/such";
    auto spawned = ChildProcess::spawn(spec);
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error(), std::errc::no_such_file_or_directory);
    spec.program = plain.string();
    spawned = ChildProcess::spawn(spec);
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error(), std::errc::permission_denied);
}

TEST(RunCaptured, TimeLimitKillsTheWholeTree)
{
    TempFolder folder;
    // The second sleep moves into a session of its own, where a signal to the shell's process
    // group would not reach it. The shell is not interactive, so setsid runs sleep in place and $!
    // is the id of the sleep itself.
    auto spec = bash("sleep 300 & echo $! > bg; setsid sleep 300 & echo $! > escaped; sleep 300");
    spec.working_folder = folder.path().string();
    runtime::CancellationToken token;
    auto started = Clock::now();
    // The limit has to be long enough for the shell to write both id files, which the loop below
    // reads.
    auto result = run_captured(spec, token, 1500ms, 100);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), RunFailure::TimedOut);
    EXPECT_LT(Clock::now() - started, 10s);
    for (auto name : { "bg", "escaped" }) {
        pid_t pid = read_pid(folder / name);
        ASSERT_GT(pid, 0) << name;
        EXPECT_TRUE(gone_within(pid, 5s)) << name;
    }
}

TEST(RunCaptured, CancellationKillsAtOnce)
{
    TempFolder folder;
    auto spec = bash("echo $$ > shell; sleep 600");
    spec.working_folder = folder.path().string();
    runtime::CancellationToken token;
    std::thread stopper([&] {
        // Waiting for the file makes sure that the cancellation meets a running child and not one
        // still being started.
        read_pid(folder / "shell");
        token.cancel();
    });
    auto started = Clock::now();
    auto result = run_captured(spec, token, 60s, 100);
    // The join comes before the first ASSERT: leaving the test with a thread not yet joined would
    // end the whole program.
    stopper.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), RunFailure::Cancelled);
    EXPECT_LT(Clock::now() - started, 10s);
    EXPECT_TRUE(gone_within(read_pid(folder / "shell"), 5s));
}

TEST(ChildProcess, KillTreeReachesDescendantsInTheirOwnSessions)
{
    TempFolder folder;
    // One of each: a plain background child, a setsid child whose parent lives, a setsid
    // grandchild whose parent has exited but which still holds the output pipe.
    auto spec = bash("sleep 300 & echo $! > plain;"
                     "setsid sleep 300 & echo $! > session;"
                     "(setsid sh -c 'echo $$ > orphan; exec sleep 300' &);"
                     "sleep 300");
    spec.working_folder = folder.path().string();
    auto child = ChildProcess::spawn(spec);
    ASSERT_TRUE(child);
    std::vector<pid_t> pids;
    // All ids must be read before the kill, or a script stopped too early might never write them.
    for (auto name : { "plain", "session", "orphan" })
        pids.push_back(read_pid(folder / name));
    for (pid_t pid : pids)
        ASSERT_GT(pid, 0);
    child->kill_tree();
    for (pid_t pid : pids)
        EXPECT_TRUE(gone_within(pid, 5s)) << pid;
    // Nobody has waited for the child yet, so it may remain as a zombie, which counts as gone. The
    // wait below still has to deliver its status.
    EXPECT_TRUE(gone_within(child->pid(), 5s));
    runtime::CancellationToken token;
    auto status = child->wait(token, Clock::now() + 10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
}

TEST(ChildProcess, DestructorKillsTheTreeOfARunningChild)
{
    TempFolder folder;
    auto spec = bash("setsid sleep 300 & echo $! > session; sleep 300");
    spec.working_folder = folder.path().string();
    pid_t shell = 0, session = 0;
    {
        auto child = ChildProcess::spawn(spec);
        ASSERT_TRUE(child);
        shell = child->pid();
        session = read_pid(folder / "session");
    }
    // No polling for the shell: it must be gone as soon as the destructor returns. The process in
    // the other session is given up to 5 s.
    EXPECT_FALSE(alive(shell));
    EXPECT_TRUE(gone_within(session, 5s));
}

TEST(ChildProcess, WaitHonoursTokenAndDeadline)
{
    auto child = ChildProcess::spawn(bash("sleep 300"));
    ASSERT_TRUE(child);
    runtime::CancellationToken token;
    auto started = Clock::now();
    // An empty result means that the wait ended and not that the child did. Neither the deadline
    // nor the token kills it, as the last check shows.
    EXPECT_FALSE(child->wait(token, Clock::now() + 100ms));
    EXPECT_GE(Clock::now() - started, 100ms);
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        token.cancel();
    });
    // Without a deadline only the token can end this wait, as the child sleeps for 300 s.
    EXPECT_FALSE(child->wait(token));
    stopper.join();
    EXPECT_TRUE(alive(child->pid()));
}

TEST(ChildProcess, PumpDeliversBothStreamsInArrivalOrder)
{
    // The pauses keep the writes apart. Without them both pipes could be ready at once, and
    // nothing would tell which was written first.
    auto child = ChildProcess::spawn(bash("for i in 1 2 3; do echo out$i; sleep 0.3; echo err$i >&2; sleep 0.3; done"));
    ASSERT_TRUE(child);
    std::string seen;
    auto sink = [&](OutputStream stream, std::string_view chunk) {
        seen += stream == OutputStream::Out ? "O:" : "E:";
        seen += chunk;
    };
    runtime::CancellationToken token;
    auto pumped = child->pump_output(sink, token, Clock::now() + 20s);
    ASSERT_EQ(pumped.end, PumpResult::End::Exited);
    // Picks up what was still in the pipes when the child's exit ended the pump.
    child->collect_output(sink, 2s);
    EXPECT_EQ(seen, "O:out1\nE:err1\nO:out2\nE:err2\nO:out3\nE:err3\n");
}

TEST(ChildProcess, CollectWaitsForEachHeldStreamInTurnOnly)
{
    // The background job holds both pipes for 30 s; each wait lasts its grace only.
    auto child = ChildProcess::spawn(bash("(sleep 30 &); echo hi"));
    ASSERT_TRUE(child);
    std::string seen;
    auto sink = [&](OutputStream, std::string_view chunk) { seen += chunk; };
    runtime::CancellationToken token;
    ASSERT_EQ(child->pump_output(sink, token, Clock::now() + 20s).end, PumpResult::End::Exited);
    auto started = Clock::now();
    child->collect_output(sink, 300ms);
    auto took = Clock::now() - started;
    EXPECT_EQ(seen, "hi\n");
    // Two streams at 300 ms each make about 600 ms, with a little slack for the timer. A single
    // shared wait would end near 300 ms.
    EXPECT_GE(took, 550ms);
    EXPECT_LT(took, 10s);
    // After collecting, both descriptors are closed and read as -1, even though the background job
    // still holds the other ends.
    EXPECT_EQ(child->stdout_fd(), -1);
    EXPECT_EQ(child->stderr_fd(), -1);
}

TEST(ChildProcess, WriteToAClosedInputFailsWithoutSigpipe)
{
    auto spec = bash("exec 0<&-; echo closed");
    spec.stdin_pipe = true;
    auto child = ChildProcess::spawn(spec);
    ASSERT_TRUE(child);
    runtime::CancellationToken token;
    // Once the child has ended, no reader of the pipe is left. A plain write would now raise
    // SIGPIPE, which by default would end the test program.
    ASSERT_TRUE(child->wait(token, Clock::now() + 10s));
    EXPECT_FALSE(child->write_stdin("lost"));
}

TEST(FindExecutable, SkipsEmptyRelativeAndUnrunnableEntries)
{
    TempFolder folder;
    auto first = folder / "first";
    auto second = folder / "second";
    // Folders normally carry the execute bit too, so a check of that permission alone would accept
    // this one.
    std::filesystem::create_directories(first / "tool"); // a folder of that name
    folder.write("second/tool", "#!/bin/sh\n"); // not executable
    auto third = folder.write("third/tool", "#!/bin/sh\n");
    ::chmod(third.c_str(), 0755);
    folder.write("rel/tool", "#!/bin/sh\n");
    ::chmod((folder / "rel/tool").c_str(), 0755);
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::chdir(folder.path().c_str());
    // Two empty entries, a relative one, a folder in place of the file and a file that cannot be
    // run all come before the right entry. The current folder was changed so that rel/tool really
    // exists and is runnable, yet must be passed over. The slash at the end of the last entry must
    // not appear twice in the result.
    std::string path = "::rel:" + first.string() + ":" + second.string() + ":" + (folder / "third").string() + "/";
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(find_executable("tool"), third.string());
    EXPECT_EQ(find_executable("missing"), std::nullopt);
    EXPECT_EQ(find_executable(""), std::nullopt);
    // This path exists from the current folder, but a name with a slash is not looked up at all.
    EXPECT_EQ(find_executable("third/tool"), std::nullopt);
    ::setenv("PATH", saved.c_str(), 1);
    ::chdir("/");
}

} // namespace
} // namespace lv::platform
