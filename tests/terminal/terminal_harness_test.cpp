// Terminals driven end to end through the real harness program, on real pseudo-terminals.

#include "db/database.hpp"
#include "db/projects.hpp"
#include "support/harness_process.hpp"
#include "terminal_fixture.hpp"

#include <gtest/gtest.h>
#include <regex>

namespace lv::testing {
namespace {

using namespace std::chrono_literals;

// The answer for an id that was closed and equally for one that was never given out.
constexpr auto closed_message = "This terminal has closed. Open a new one.";
// Shared by terminal_open and terminal_resize, which refuse the same sizes.
constexpr auto size_message = "The terminal is too small or too large.";

// Reads the harness's lines and sorts them into answers and per-channel terminal messages.
class Driver {
public:
    // Keeps a reference, so the harness must outlive the driver; tests declare it first.
    explicit Driver(HarnessProcess& harness)
        : harness_(harness)
    {
    }

    // Returns the command's id without waiting, so a test can leave one command pending and send
    // others.
    int send(std::string_view command, const Json& args = Json::object()) { return harness_.send(command, args); }

    // Reads lines until the answer with this id is stored. Other answers and terminal messages met
    // on the way are kept, so answers may arrive in any order. Throws with the harness's error
    // output when time runs out or no line comes.
    Json answer(int id, std::chrono::seconds timeout = 30s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!answers_.contains(id))
            if (!pump(deadline))
                throw std::runtime_error("no answer for " + std::to_string(id) + harness_.stderr_text());
        return answers_[id];
    }

    // True when the answer came within `wait`.
    bool answered_within(int id, std::chrono::milliseconds wait)
    {
        auto deadline = std::chrono::steady_clock::now() + wait;
        // An answer that an earlier read already stored counts at once.
        while (!answers_.contains(id))
            if (!pump(deadline)) return false;
        return true;
    }

    Json call(std::string_view command, const Json& args = Json::object()) { return answer(send(command, args)); }

    // Opens a terminal on channel `channel`; returns its id, or fails the test.
    std::string open(int channel, const Json& project_id, std::string shell = "gitBash", int cols = 80, int rows = 24)
    {
        // The function returns a string, so ASSERT cannot be used; a refusal is recorded as a
        // failure and gives an empty id, which callers can check.
        Json answer = call("terminal_open", open_args(channel, project_id, shell, cols, rows));
        EXPECT_TRUE(answer["ok"].get<bool>()) << answer.dump();
        if (!answer["ok"].get<bool>()) return {};
        EXPECT_EQ(answer["value"].size(), 1u);
        return answer["value"]["id"].get<std::string>();
    }

    // Separate from open so that tests can also build arguments that will be refused or edited.
    // The number under "$channel" comes back as "channel" on the terminal's messages.
    static Json open_args(int channel, const Json& project_id, std::string shell, int cols, int rows)
    {
        return Json { { "shell", shell }, { "projectId", project_id }, { "cols", cols }, { "rows", rows },
            { "onEvent", { { "$channel", channel } } } };
    }

    // Waits for the answer, so a write that the shell does not read needs send instead.
    Json write(const std::string& id, const std::string& data)
    {
        return call("terminal_write", { { "id", id }, { "data", data } });
    }

    // Searches everything the channel has printed since the start, not just new text. A marker
    // that was already printed matches at once, so each wait needs text of its own.
    bool wait_for_output(int channel, const std::string& text, std::chrono::seconds timeout = 30s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (output_[channel].find(text) == std::string::npos)
            if (!pump(deadline)) return false;
        return true;
    }

    // The first number printed after "label:" on that channel.
    pid_t number(int channel, const std::string& label)
    {
        // The terminal also echoes the typed command, but there the label is followed by "$", as
        // in "PID:$$". Only digits match, so the echo is passed over and the shell's output is
        // found.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        pid_t found;
        while ((found = number_after(output_[channel], label)) < 0)
            if (!pump(deadline)) return -1;
        return found;
    }

    // Returns the whole exit message, or nothing when the time is up. Output that arrives first is
    // stored as usual.
    std::optional<Json> wait_for_exit(int channel, std::chrono::seconds timeout = 30s)
    {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!exits_.contains(channel))
            if (!pump(deadline)) return std::nullopt;
        return exits_[channel];
    }

    const std::string& output(int channel) { return output_[channel]; }
    int messages(int channel) { return message_count_[channel]; }

    // Reads for a while so that late messages arrive.
    void drain(std::chrono::milliseconds wait)
    {
        // Stops at the deadline, or earlier when the harness yields no further line.
        auto deadline = std::chrono::steady_clock::now() + wait;
        while (pump(deadline)) { }
    }

private:
    // Takes one line and files it. This is the only place that reads the harness and fills the
    // maps, so they are as current as the last read. False means that the time is up or no line
    // came.
    bool pump(std::chrono::steady_clock::time_point deadline)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left is cut to whole milliseconds, so less than one counts as none.
        if (left.count() <= 0) return false;
        auto line = harness_.next_line(left);
        if (!line) return false;
        // A line with an id answers a command, and one with a channel is a terminal message;
        // anything else is read and dropped.
        if (line->contains("id")) {
            answers_[(*line)["id"].get<int>()] = *line;
        } else if (line->contains("channel")) {
            int channel = (*line)["channel"].get<int>();
            const Json& message = (*line)["message"];
            // Counted before the type is looked at, so an exit message counts as well as output.
            ++message_count_[channel];
            if (message["type"] == "output") output_[channel] += message["data"].get<std::string>();
            if (message["type"] == "exit") exits_[channel] = message;
        }
        return true;
    }

    HarnessProcess& harness_;
    std::map<int, Json> answers_;
    std::map<int, std::string> output_;
    std::map<int, Json> exits_;
    std::map<int, int> message_count_;
};

// A home folder with a store that holds one project, and the harness's environment.
class TerminalHarnessTest : public ::testing::Test {
protected:
    // Fills the store before any harness starts. The connection is local, so it is gone by the
    // time a test opens the same file through the harness.
    void SetUp() override
    {
        std::filesystem::create_directories(project_folder);
        auto connection = db::open_database(home / ".lumavell/data.db");
        ASSERT_TRUE(connection) << connection.error().message;
        auto project = db::db_add_project(*connection, project_folder);
        ASSERT_TRUE(project) << project.error().message();
        project_id = project->id;
        // Taken from the store, as this is the form the tests compare with what pwd prints.
        project_path = project->path;
    }

    std::map<std::string, std::string> environment(std::string path = "/usr/bin:/bin")
    {
        // The installation variables are passed empty, so PATH alone decides which shell is found.
        return { { "PATH", path }, { "ProgramFiles", "" }, { "LOCALAPPDATA", "" } };
    }

    TempFolder home;
    TempFolder fixtures;
    // Built from home, which must therefore be declared above it.
    std::filesystem::path project_folder = home / "projects/web";
    std::string project_id;
    std::string project_path;
};

TEST_F(TerminalHarnessTest, TerminalInAProjectFolder)
{
    HarnessProcess harness(home.path(), environment());
    Driver driver(harness);
    Json shells = ok_value(driver.call("terminal_shells"));
    EXPECT_NE(shells.dump().find(R"({"id":"gitBash","name":"Bash"})"), std::string::npos) << shells.dump();

    std::string id = driver.open(1, project_id);
    ASSERT_FALSE(id.empty());
    // The shape of a random (version 4) UUID in lower case: a 4 opens the third group and 8, 9, a
    // or b the fourth.
    EXPECT_TRUE(
        std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));

    // The sum is worked out by the shell, so "typed-42" cannot come from the echo of the typed
    // line. It is also printed last, so the other results are there once it appears.
    EXPECT_EQ(
        ok_value(driver.write(id, "echo \"[$TERM $COLORTERM $CHERE_INVOKING]\"; pwd; echo typed-$((6*7))\r")), Json());
    ASSERT_TRUE(driver.wait_for_output(1, "typed-42")) << driver.output(1);
    EXPECT_NE(driver.output(1).find("echo typed-$((6*7))"), std::string::npos) << "typed input is echoed";
    EXPECT_NE(driver.output(1).find("[xterm-256color truecolor 1]"), std::string::npos) << driver.output(1);
    // The terminal turns each newline into "\r\n", and matching it shows that the path ends there.
    EXPECT_NE(driver.output(1).find(project_path + "\r\n"), std::string::npos) << driver.output(1);

    EXPECT_EQ(ok_value(driver.call("terminal_resize", { { "id", id }, { "cols", 100 }, { "rows", 30 } })), Json());
    ok_value(driver.write(id, "stty size\r"));
    // 30 rows and 100 columns, in the order stty prints them.
    EXPECT_TRUE(driver.wait_for_output(1, "30 100")) << driver.output(1);

    ok_value(driver.write(id, "printf 'X\\377A\\n'\r"));
    // Octal 377 is the byte FF, which is never valid UTF-8, so it arrives as the replacement
    // character U+FFFD, bytes EF BF BD. The literal is split because "\xBDA" would be read as one
    // longer hex escape.
    EXPECT_TRUE(driver.wait_for_output(1,
        "X\xEF\xBF\xBD"
        "A"))
        << driver.output(1);

    ok_value(driver.write(id, "exit 3\r"));
    auto exit = driver.wait_for_exit(1);
    ASSERT_TRUE(exit);
    // Compares the whole message, so a field beyond type and code would fail too.
    EXPECT_EQ(*exit, (Json { { "type", "exit" }, { "code", 3 } }));
    // An ended shell keeps its id until it is closed.
    EXPECT_EQ(ok_value(driver.write(id, "ignored\r")), Json());
    EXPECT_EQ(ok_value(driver.call("terminal_resize", { { "id", id }, { "cols", 90 }, { "rows", 30 } })), Json());
    EXPECT_EQ(ok_value(driver.call("terminal_close", { { "id", id } })), Json());
    EXPECT_EQ(error_text(driver.write(id, "late\r")), closed_message);
    EXPECT_EQ(harness.finish(), 0);
}

TEST_F(TerminalHarnessTest, NoProjectOpensInTheHomeFolder)
{
    HarnessProcess harness(home.path(), environment());
    Driver driver(harness);
    std::string id = driver.open(1, nullptr);
    ok_value(driver.write(id, "echo \"AT:$(pwd)\"\r"));
    // The echoed line holds "$(pwd)" and not the path, so the match comes from the shell's output.
    EXPECT_TRUE(driver.wait_for_output(1, "AT:" + home.path().string() + "\r\n")) << driver.output(1);
    // An absent projectId reads as none.
    Json args = Driver::open_args(2, nullptr, "gitBash", 80, 24);
    args.erase("projectId");
    EXPECT_TRUE(ok_value(driver.call("terminal_open", args)).contains("id"));
}

TEST_F(TerminalHarnessTest, RefusalsLeaveNothingBehind)
{
    std::filesystem::create_directories(home / "gone");
    std::string gone_id;
    {
        auto connection = db::open_database(home / ".lumavell/data.db");
        gone_id = db::db_add_project(*connection, home / "gone")->id;
    }
    // The folder existed when the project was saved and goes away afterwards, which leaves a valid
    // project id without a folder.
    std::filesystem::remove(home / "gone");
    HarnessProcess harness(home.path(), environment());
    Driver driver(harness);
    struct Case {
        std::string name;
        Json args;
        std::string error;
    };
    // The bounds are 2 to 1000 columns and 2 to 500 rows. 70000 does not fit the 16-bit type,
    // whose largest value is 65535, so it is refused while the arguments are read and gets another
    // message than 1001.
    std::vector<Case> cases {
        { "unknown project", Driver::open_args(1, "no-such-project", "gitBash", 80, 24),
            "Choose a saved project folder." },
        { "missing folder", Driver::open_args(1, gone_id, "gitBash", 80, 24),
            "This project folder no longer exists. Check that it wasn't moved or deleted." },
        { "one column", Driver::open_args(1, project_id, "gitBash", 1, 24), size_message },
        { "1001 columns", Driver::open_args(1, project_id, "gitBash", 1001, 24), size_message },
        { "one row", Driver::open_args(1, project_id, "gitBash", 80, 1), size_message },
        { "501 rows", Driver::open_args(1, project_id, "gitBash", 80, 501), size_message },
        { "unknown shell", Driver::open_args(1, project_id, "zsh", 80, 24),
            "invalid args `shell` for command `terminal_open`: unknown variant `zsh`, expected `powerShell` or "
            "`gitBash`" },
        { "size beyond 16 bits", Driver::open_args(1, project_id, "gitBash", 70000, 24),
            "invalid args `cols` for command `terminal_open`: invalid value: integer `70000`, expected u16" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text(driver.call("terminal_open", c.args)), c.error) << c.name;
    // The size is checked before the id: 1048577 bytes for an unknown terminal give the paste
    // message, while 1048576 bytes pass that check and fail on the id.
    EXPECT_EQ(error_text(driver.write("nope", std::string(1024 * 1024 + 1, 'x'))), "Paste less than 1 MiB at a time.");
    EXPECT_EQ(error_text(driver.write("nope", std::string(1024 * 1024, 'x'))), closed_message);
    EXPECT_EQ(error_text(driver.call("terminal_resize", { { "id", "nope" }, { "cols", 80 }, { "rows", 24 } })),
        closed_message);
    // Closing an unknown id succeeds, so closing twice does no harm.
    EXPECT_EQ(ok_value(driver.call("terminal_close", { { "id", "nope" } })), Json());
    EXPECT_EQ(ok_value(driver.call("terminal_close_all")), Json());
    // Gives late messages time to arrive; without it a count of 0 would prove little.
    driver.drain(200ms);
    EXPECT_EQ(driver.messages(1), 0) << "a refused open sends nothing";

    // The smallest and the largest size are accepted, so together with the refusals above both
    // ends of each range are fixed.
    for (auto [cols, rows] : { std::pair { 2, 2 }, std::pair { 1000, 500 } }) {
        std::string id = driver.open(2, project_id, "gitBash", cols, rows);
        EXPECT_FALSE(id.empty()) << cols << "x" << rows;
        for (auto [bad_cols, bad_rows] :
            { std::pair { 1, 24 }, std::pair { 1001, 24 }, std::pair { 80, 1 }, std::pair { 80, 501 } })
            EXPECT_EQ(error_text(
                          driver.call("terminal_resize", { { "id", id }, { "cols", bad_cols }, { "rows", bad_rows } })),
                size_message);
        ok_value(driver.call("terminal_close", { { "id", id } }));
    }
}

TEST_F(TerminalHarnessTest, AMebibyteIsOnePaste)
{
    HarnessProcess harness(home.path(), environment());
    Driver driver(harness);
    std::string id = driver.open(1, project_id);
    // Echo is turned off so that the mebibyte does not come back as output, and cat reads the
    // input so that the write can finish.
    ok_value(driver.write(id, "stty -echo; echo READY; cat > /dev/null\r"));
    // The echoed command has a semicolon after READY, so with "\r\n" the match is the printed
    // line, which comes after stty has run.
    ASSERT_TRUE(driver.wait_for_output(1, "READY\r\n"));
    // 64 bytes with the newline, so 16384 lines make exactly 1048576 bytes, the largest paste
    // allowed. Short lines matter because Linux keeps at most 4096 bytes of a line in the
    // terminal's line mode.
    std::string line = std::string(63, 'x') + "\n";
    std::string paste;
    while (paste.size() < 1024 * 1024)
        paste += line;
    ASSERT_EQ(paste.size(), 1024u * 1024u);
    EXPECT_EQ(ok_value(driver.write(id, paste)), Json());
}

TEST_F(TerminalHarnessTest, NinthTerminalIsRefusedAndShellsEndWithTheHarness)
{
    HarnessProcess harness(home.path(), environment());
    Driver driver(harness);
    std::vector<std::string> ids;
    std::vector<pid_t> shells;
    // Opens as many terminals as may exist at once and notes each shell's pid for the check at the
    // end.
    for (int channel = 1; channel <= 8; ++channel) {
        ids.push_back(driver.open(channel, project_id));
        ok_value(driver.write(ids.back(), "echo \"PID:$$\"\r"));
        shells.push_back(driver.number(channel, "PID"));
        ASSERT_GT(shells.back(), 0);
    }
    // A shell that ended still counts until it is closed.
    ok_value(driver.write(ids[0], "exit 0\r"));
    ASSERT_TRUE(driver.wait_for_exit(1));
    EXPECT_EQ(error_text(driver.call("terminal_open", Driver::open_args(9, project_id, "gitBash", 80, 24))),
        "Close a terminal before opening another.");
    ok_value(driver.call("terminal_close", { { "id", ids[0] } }));
    // Uses a new channel number because the driver still holds the first shell's output and exit
    // under channel 1, where number would find the old pid.
    ids[0] = driver.open(10, project_id);
    // The background job runs beside the shell, so the end of the harness has to reach more than
    // the shells themselves.
    ok_value(driver.write(ids[0], "echo \"PID:$$\"; sleep 300 & echo \"JOB:$!\"\r"));
    shells[0] = driver.number(10, "PID");
    pid_t job = driver.number(10, "JOB");
    ASSERT_GT(job, 0);
    for (pid_t pid : shells)
        EXPECT_FALSE(process_gone(pid)) << pid;

    // End of input: the exit callback empties the terminal map.
    EXPECT_EQ(harness.finish(), 0);
    for (pid_t pid : shells)
        EXPECT_TRUE(eventually([&] { return process_gone(pid); })) << pid;
    EXPECT_TRUE(eventually([&] { return process_gone(job); })) << job;
}

TEST_F(TerminalHarnessTest, CloseKillsTheShellAndItsBackgroundJobs)
{
    HarnessProcess harness(home.path(), environment());
    Driver driver(harness);
    std::string first = driver.open(1, project_id);
    std::string second = driver.open(2, project_id);
    std::string third = driver.open(3, project_id);
    std::vector<pid_t> pids;
    // Adds two pids per terminal: 0 and 1 belong to the first, 2 and 3 to the second, 4 and 5 to
    // the third.
    for (auto [channel, id] : { std::pair { 1, first }, std::pair { 2, second }, std::pair { 3, third } }) {
        ok_value(driver.write(id, "sleep 300 & echo \"SHELL:$$\"; echo \"JOB:$!\"\r"));
        pids.push_back(driver.number(channel, "SHELL"));
        pids.push_back(driver.number(channel, "JOB"));
    }
    for (pid_t pid : pids)
        ASSERT_FALSE(process_gone(pid)) << pid;

    EXPECT_EQ(ok_value(driver.call("terminal_close", { { "id", first } })), Json());
    EXPECT_TRUE(eventually([&] { return process_gone(pids[0]) && process_gone(pids[1]); }));
    // Closing one terminal must leave the shells of the others running.
    EXPECT_FALSE(process_gone(pids[2]));
    auto exit = driver.wait_for_exit(1);
    ASSERT_TRUE(exit);
    // A shell ended by a signal reports 128 plus its number, here 128 + 9 = 137.
    EXPECT_EQ((*exit)["code"], 128 + SIGKILL);

    EXPECT_EQ(ok_value(driver.call("terminal_close_all")), Json());
    // Goes over all the pids, including the first pair, which is already gone.
    for (pid_t pid : pids)
        EXPECT_TRUE(eventually([&] { return process_gone(pid); })) << pid;
    EXPECT_EQ(error_text(driver.write(second, "echo\r")), closed_message);
}

TEST_F(TerminalHarnessTest, CloseEndsAPasteTheShellDoesNotRead)
{
    HarnessProcess harness(home.path(), environment());
    Driver driver(harness);
    std::string id = driver.open(1, project_id);
    // With sleep in the foreground the shell does not read its input, so pasted text stays in the
    // terminal.
    ok_value(driver.write(id, "echo \"SHELL:$$\"; sleep 300\r"));
    pid_t shell = driver.number(1, "SHELL");
    driver.drain(300ms);
    auto marker = project_folder / "marker";
    // Any pasted line that ran would create the marker, so its absence at the end shows that none
    // did.
    std::string line = "touch " + marker.string() + "\n";
    std::string paste;
    // Stays just below 200 KiB: well within the paste limit, so it is not refused, but more than
    // the terminal holds unread.
    while (paste.size() + line.size() < 200 * 1024)
        paste += line;
    // Sent without waiting, because the answer is not due until the terminal is closed.
    int write = driver.send("terminal_write", { { "id", id }, { "data", paste } });
    EXPECT_FALSE(driver.answered_within(write, 500ms)) << "the terminal's input is full";
    // The close must be answered while the write is still pending, so one waiting command may not
    // hold up another.
    EXPECT_EQ(ok_value(driver.call("terminal_close", { { "id", id } })), Json());
    // The pending write ends with the same message as a write to a closed terminal.
    EXPECT_EQ(error_text(driver.answer(write)), closed_message);
    EXPECT_TRUE(eventually([&] { return process_gone(shell); }));
    driver.drain(300ms);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "no pasted line ran";
}

TEST_F(TerminalHarnessTest, ADeadChannelLeavesTheShellRunning)
{
    HarnessProcess harness(home.path(), environment());
    Driver driver(harness);
    std::string id = driver.open(1, project_id);
    ok_value(driver.write(id, "echo \"SHELL:$$\"\r"));
    pid_t shell = driver.number(1, "SHELL");
    // A control line for the harness rather than a command, so no answer is awaited.
    harness.send_line({ { "close_channel", 1 } });
    // Output sent before the harness saw the close (the prompt after the echo) still arrives.
    driver.drain(300ms);
    int before = driver.messages(1);
    // The write still succeeds and the shell prints, yet the message count must stay the same: a
    // lost channel drops the output and leaves the terminal open.
    ok_value(driver.write(id, "echo after\r"));
    driver.drain(300ms);
    EXPECT_EQ(driver.messages(1), before);
    EXPECT_FALSE(process_gone(shell));
    EXPECT_EQ(ok_value(driver.call("terminal_close", { { "id", id } })), Json());
    EXPECT_TRUE(eventually([&] { return process_gone(shell); }));
}

TEST_F(TerminalHarnessTest, ShellsDoNotOutliveACrashedBackend)
{
    HarnessProcess harness(home.path(), environment());
    Driver driver(harness);
    std::string id = driver.open(1, project_id);
    // Ignoring the hang-up and not reading the terminal, the shell would survive the closed
    // console; only the signal tied to its starter ends it.
    ok_value(driver.write(id, "trap '' HUP; sleep 300 & echo \"SHELL:$$\"; echo \"JOB:$!\"; wait\r"));
    pid_t shell = driver.number(1, "SHELL");
    pid_t job = driver.number(1, "JOB");
    ASSERT_FALSE(process_gone(shell));
    // Ends the harness without finish, so the orderly path that closes the terminals is not what
    // ends the shell here.
    harness.kill();
    EXPECT_TRUE(eventually([&] { return process_gone(shell); }));
    // The test ends the job itself and does not expect the crash to do so. The check matters:
    // number gives -1 when nothing was found, and kill with -1 signals every process the user may
    // signal.
    if (job > 0) ::kill(job, SIGKILL);
}

// PATH decides which shells are offered and started; ProgramFiles and LOCALAPPDATA are not set.
class ShellChoiceTest : public TerminalHarnessTest {
protected:
    void SetUp() override
    {
        // Runs first because the store, project_id and project_path come from the base.
        TerminalHarnessTest::SetUp();
        write_program(fixtures, "Git/cmd/git", "exit 0");
        write_program(fixtures, "Git/bin/bash",
            "echo \"ARGS:$*\"; echo \"ENV:$TERM:$COLORTERM:$CHERE_INVOKING\"; echo \"CWD:$(pwd)\"; exit 7");
        // Prints "unset" when CHERE_INVOKING is missing or empty, which shows that PowerShell is
        // not given it.
        write_program(fixtures, "ps/pwsh", "echo \"PWSH:$*:$TERM:$COLORTERM:${CHERE_INVOKING:-unset}\"; exit 0");
        // Planted where an empty or relative PATH entry would find them.
        write_program(fixtures, "cwd/pwsh", "echo PLANTED; exit 0");
        write_program(fixtures, "cwd/relative/pwsh", "echo PLANTED; exit 0");
        write_program(fixtures, "cwd/bash", "echo PLANTED; exit 0");
        std::filesystem::create_directories(fixtures / "empty");
    }

    // Starts the harness from the planted folder.
    std::unique_ptr<HarnessProcess> start(const std::string& path)
    {
        // Puts the test's working folder back when start returns, also when creating the harness
        // throws. The old folder is read as the object is created, so it has to exist before the
        // change below.
        struct WorkingFolder {
            std::filesystem::path previous = std::filesystem::current_path();
            ~WorkingFolder() { std::filesystem::current_path(previous); }
        } restore;
        std::filesystem::current_path(fixtures / "cwd");
        // A child process inherits the working folder, so the harness has to be created while the
        // planted one is current.
        return std::make_unique<HarnessProcess>(home.path(), environment(path));
    }
};

TEST_F(ShellChoiceTest, GitBashBesideGitAndNothingFromTheWorkingFolder)
{
    // PATH begins with an empty entry, a relative one and ".", all of which lead to planted
    // programs from this folder. Only the last entry is absolute.
    auto harness = start(":relative:.:" + (fixtures / "Git/cmd").string());
    Driver driver(*harness);
    EXPECT_EQ(ok_value(driver.call("terminal_shells")).dump(), R"([{"id":"gitBash","name":"Bash"}])");
    // No pwsh is found on the absolute entry, so the bare name is tried and the start fails with
    // the general message.
    EXPECT_EQ(error_text(driver.call("terminal_open", Driver::open_args(1, project_id, "powerShell", 80, 24))),
        "The terminal could not start. Try again.");
    std::string id = driver.open(2, project_id);
    auto exit = driver.wait_for_exit(2);
    ASSERT_TRUE(exit);
    // The stub's own exit code shows that the bash beside git was the one started.
    EXPECT_EQ((*exit)["code"], 7);
    driver.drain(300ms);
    EXPECT_NE(driver.output(2).find("ARGS:--login -i\r\n"), std::string::npos) << driver.output(2);
    EXPECT_NE(driver.output(2).find("ENV:xterm-256color:truecolor:1\r\n"), std::string::npos);
    EXPECT_NE(driver.output(2).find("CWD:" + project_path + "\r\n"), std::string::npos);
    EXPECT_EQ(driver.output(2).find("PLANTED"), std::string::npos);
}

TEST_F(ShellChoiceTest, PowerShellWhenPwshIsOnPath)
{
    auto harness = start((fixtures / "ps").string() + ":" + (fixtures / "Git/cmd").string());
    Driver driver(*harness);
    EXPECT_EQ(ok_value(driver.call("terminal_shells")).dump(),
        R"([{"id":"powerShell","name":"PowerShell"},{"id":"gitBash","name":"Bash"}])");
    // The id is not needed, because the stub prints its line and ends by itself.
    driver.open(1, project_id, "powerShell");
    ASSERT_TRUE(driver.wait_for_exit(1));
    driver.drain(300ms);
    EXPECT_NE(driver.output(1).find("PWSH:-NoLogo:xterm-256color:truecolor:unset\r\n"), std::string::npos)
        << driver.output(1);
}

TEST_F(ShellChoiceTest, NoShellFound)
{
    // The absolute entry is empty, and the other two lead to the planted pwsh and bash. An empty
    // list shows that neither was taken.
    auto harness = start((fixtures / "empty").string() + "::relative");
    Driver driver(*harness);
    EXPECT_EQ(ok_value(driver.call("terminal_shells")).dump(), "[]");
    std::string error = error_text(driver.call("terminal_open", Driver::open_args(1, project_id, "gitBash", 80, 24)));
    EXPECT_TRUE(error.starts_with("Git Bash is not installed. ")) << error;
}

} // namespace
} // namespace lv::testing
