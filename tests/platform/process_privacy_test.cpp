// Taking a variable out of the environment, down to the start-up bytes the system shows.

#include "platform/process_privacy.hpp"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lv::platform {
namespace {

std::string own_start_up_environment()
{
    std::ifstream in("/proc/self/environ", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WithdrawEnvironmentVariable, TheValueLeavesTheTableAndTheStartUpBytes)
{
    // The test's environment, as ctest started it, holds the variable in the start-up block.
    std::string before = own_start_up_environment();
    ASSERT_NE(before.find("LV_WITHDRAW_PROBE=probe-value-41d2"), std::string::npos);
    EXPECT_EQ(withdraw_environment_variable("LV_WITHDRAW_PROBE"), "probe-value-41d2");
    EXPECT_EQ(std::getenv("LV_WITHDRAW_PROBE"), nullptr);
    std::string after = own_start_up_environment();
    EXPECT_EQ(after.find("probe-value-41d2"), std::string::npos);
    EXPECT_EQ(after.size(), before.size()); // wiped where it lay
    // A longer name that begins with it is another variable.
    EXPECT_STREQ(std::getenv("LV_WITHDRAW_PROBE_KEPT"), "kept-value");
    EXPECT_NE(after.find("LV_WITHDRAW_PROBE_KEPT=kept-value"), std::string::npos);

    EXPECT_EQ(withdraw_environment_variable("LV_WITHDRAW_PROBE"), std::nullopt);
    ::setenv("LV_WITHDRAW_LATER", "", 1);
    EXPECT_EQ(withdraw_environment_variable("LV_WITHDRAW_LATER"), "");
    EXPECT_EQ(std::getenv("LV_WITHDRAW_LATER"), nullptr);
}

std::string shown_environment(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What another process of the same user sees of a process that made itself undumpable, before
// and after that process starts a program: one letter per check, "y" when it holds. Runs in a
// child as an ordinary user, since the superuser sees every process whatever its flag.
std::string seen_by_a_process_of_the_same_user()
{
    if (::geteuid() == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return "no user";
        ::prctl(PR_SET_DUMPABLE, 1); // a change of user clears it
    }
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return "no pipe";
    pid_t target = ::fork();
    if (target == 0) {
        make_process_undumpable();
        char byte = ::prctl(PR_GET_DUMPABLE) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(go[0], &byte, 1);
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string seen(1, '?');
    (void)!::read(ready[0], seen.data(), 1);
    seen += shown_environment(target).empty() ? 'y' : 'n';
    (void)!::write(go[1], "g", 1);
    std::string comm;
    for (int i = 0; i < 500 && comm != "sleep\n"; ++i) {
        ::usleep(10000);
        std::ifstream in("/proc/" + std::to_string(target) + "/comm");
        comm = std::string(std::istreambuf_iterator<char>(in), {});
    }
    seen += shown_environment(target).empty() ? 'n' : 'y';
    ::kill(target, SIGKILL);
    ::waitpid(target, nullptr, 0);
    return seen;
}

TEST(MakeProcessUndumpable, OtherProcessesLoseSightOfItUntilItStartsAProgram)
{
    int result[2];
    ASSERT_EQ(::pipe(result), 0);
    pid_t child = ::fork();
    if (child == 0) {
        std::string seen = seen_by_a_process_of_the_same_user();
        (void)!::write(result[1], seen.data(), seen.size());
        ::_exit(0);
    }
    ::close(result[1]);
    std::string seen;
    char buffer[64];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;)
        seen.append(buffer, static_cast<std::size_t>(n));
    ::close(result[0]);
    ::waitpid(child, nullptr, 0);
    // Not dumpable; its environment hidden from the other process; shown again after the exec.
    EXPECT_EQ(seen, "yyy");
}

} // namespace
} // namespace lv::platform
