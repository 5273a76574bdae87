// Stands in for the program in the supervision tests: in the folder it is given it starts a
// command that ends and leaves processes running, a command that keeps running, and a shell on a
// pseudo-terminal with jobs of its own, each writing its process ids to files; prints "ready";
// and on the end of its input ends them all as the program does at exit. The tests kill it instead
// to stand for a crash.
#include "platform/child_process.hpp"
#include "platform/pseudo_terminal.hpp"
#include "platform/supervised_child.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

using namespace lv::platform;

namespace {

// Background jobs that ignore the hang-up and termination signals, one of them in a session of
// its own and one an orphan whose parent has ended; each names itself in a file.
std::string jobs(const std::string& prefix)
{
    return "(trap '' HUP TERM; exec sleep 300) > /dev/null 2>&1 & echo $! > " + prefix + "-bg;"
        + "setsid sleep 300 > /dev/null 2>&1 & echo $! > " + prefix + "-escaped;" + "(setsid sh -c 'echo $$ > " + prefix
        + "-orphan; exec sleep 300' > /dev/null 2>&1 &);";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    std::string folder = argv[1];
    lv::runtime::CancellationToken never;

    ProcessSpec ended;
    ended.program = "bash";
    ended.args = { "-c", jobs("ended") + "exit 0" };
    ended.working_folder = folder;
    auto done = run_captured(ended, never, std::chrono::seconds(30), 1 << 16);
    if (!done || done->status.code != 0) return 3;

    ProcessSpec running;
    running.program = "bash";
    running.args = { "-c", jobs("running") + "echo $$ > running; exec sleep 300" };
    running.working_folder = folder;
    auto command = ChildProcess::spawn(running);
    if (!command) return 4;

    auto terminal = open_pseudo_terminal({ 80, 24 });
    if (!terminal) return 5;
    PtyCommand shell { "bash", { "-c", jobs("terminal") + "echo $$ > terminal; exec sleep 300" }, {}, folder };
    auto leader = SessionLeader::spawn(shell, terminal->child_side.get());
    if (!leader) return 6;
    terminal->child_side.reset();

    std::puts("ready");
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) { }
    bool all_gone = end_supervised_children(std::chrono::steady_clock::now() + std::chrono::seconds(5));
    std::printf("ended %s\n", all_gone ? "all" : "not all");
    std::fflush(stdout);
    std::_Exit(0);
}
