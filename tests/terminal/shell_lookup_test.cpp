/*
 * Checks how PowerShell and Git Bash are found, listed and turned into commands, using stub
 * scripts in a temporary folder instead of real installations. SetUp clears the installation
 * variables and points PATH at an empty folder, so a test starts with nothing to find. It then
 * plants programs and changes the environment, and a later lookup in the same test sees the
 * change. The working folder is process-wide, so tests that move it put it back before they check
 * their results.
 */
#include "platform/executable_lookup.hpp"
#include "platform/shell_lookup.hpp"
#include "terminal/terminal_shells.hpp"
#include "terminal_fixture.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::testing {
namespace {

namespace fs = std::filesystem;
using platform::find_executable;
using platform::find_git_bash;
using platform::find_powershell;
using terminal::Shell;

// A machine whose PATH, ProgramFiles and LOCALAPPDATA the test decides.
class ShellLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.set("ProgramFiles", std::nullopt);
        env.set("LOCALAPPDATA", std::nullopt);
        fs::create_directories(root / "empty");
        set_path({ (root / "empty").string() });
    }

    // Empty strings are kept as empty entries: { "", "rel" } gives ":rel" and { "/e", "" } gives
    // "/e:". Shells traditionally read such an entry as the working folder.
    void set_path(const std::vector<std::string>& entries)
    {
        std::string text;
        for (std::size_t i = 0; i < entries.size(); ++i)
            text += (i ? ":" : "") + entries[i];
        env.set("PATH", text);
    }

    std::string program(std::string_view relative) { return write_program(root, relative, "exit 0").string(); }

    TempFolder root;
    ScopedEnv env;
};

TEST_F(ShellLookupTest, FindsTheFirstExecutableFileOnPath)
{
    program("a/tool");
    program("b/tool");
    set_path({ (root / "a").string(), (root / "b").string() });
    EXPECT_EQ(find_executable("tool"), (root / "a" / "tool").string());
}

TEST_F(ShellLookupTest, SkipsFoldersNonExecutablesAndMissingEntries)
{
    // Folders normally carry the execute bit too, so a check of that bit alone would accept this
    // one.
    fs::create_directories(root / "a" / "tool");
    // Written without write_program, so the file does not get the execute bit.
    root.write("b/tool", "not a program");
    program("c/tool");
    set_path({ (root / "missing").string(), (root / "a").string(), (root / "b").string(), (root / "c").string() });
    EXPECT_EQ(find_executable("tool"), (root / "c" / "tool").string());
}

TEST_F(ShellLookupTest, NeverSearchesTheWorkingFolder)
{
    program("cwd/pwsh");
    program("cwd/rel/pwsh");
    auto previous = fs::current_path();
    fs::current_path(root / "cwd");
    // An empty, a relative and a "." entry would each reach a planted pwsh from this working
    // folder. The second list moves the empty entry to the end, where it is just a trailing colon.
    set_path({ "", "rel", ".", (root / "empty").string() });
    auto found = find_powershell();
    set_path({ (root / "empty").string(), "" });
    auto trailing = find_powershell();
    fs::current_path(previous);
    EXPECT_EQ(found, std::nullopt);
    EXPECT_EQ(trailing, std::nullopt);
}

TEST_F(ShellLookupTest, PathNotSetFindsNothing)
{
    program("a/pwsh");
    env.set("PATH", std::nullopt);
    EXPECT_EQ(find_executable("pwsh"), std::nullopt);
    EXPECT_EQ(find_git_bash(), std::nullopt);
}

TEST_F(ShellLookupTest, GitBashBesideGit)
{
    struct Case {
        const char* git_folder;
        const char* expected;
    };
    // cmd/ is the folder beside bin/; mingw64/bin/ is two levels inside the installation.
    for (auto c : { Case { "Git/cmd", "Git/bin/bash" }, Case { "Git/mingw64/bin", "Git/bin/bash" },
             Case { "Git", "Git/bin/bash" } }) {
        // A new folder per case, so that the git planted for one layout cannot help the next.
        TempFolder machine;
        write_program(machine, std::string(c.git_folder) + "/git", "exit 0");
        write_program(machine, "Git/bin/bash", "exit 0");
        set_path({ (machine / c.git_folder).string() });
        EXPECT_EQ(find_git_bash(), (machine / c.expected).string()) << c.git_folder;
    }
}

TEST_F(ShellLookupTest, GitBashChecksStopAtTheThirdFolder)
{
    // From d the search covers d, c and b; a is the fourth folder, so its bin/bash must stay
    // unfound. The deepest layout that works is Git/mingw64/bin, where Git is the third.
    program("a/b/c/d/git");
    program("a/bin/bash");
    set_path({ (root / "a/b/c/d").string() });
    EXPECT_EQ(find_git_bash(), std::nullopt);
}

TEST_F(ShellLookupTest, AFolderNamedBashDoesNotCount)
{
    program("Git/cmd/git");
    fs::create_directories(root / "Git/bin/bash");
    set_path({ (root / "Git/cmd").string() });
    EXPECT_EQ(find_git_bash(), std::nullopt);
}

TEST_F(ShellLookupTest, GitBashUnderProgramFilesThenLocalAppData)
{
    program("pf/Git/bin/bash");
    program("local/Programs/Git/bin/bash");
    // Set first and alone to show that this place is searched at all. Once ProgramFiles is set as
    // well, its bash wins.
    env.set("LOCALAPPDATA", (root / "local").string());
    EXPECT_EQ(find_git_bash(), (root / "local/Programs/Git/bin/bash").string());
    env.set("ProgramFiles", (root / "pf").string());
    EXPECT_EQ(find_git_bash(), (root / "pf/Git/bin/bash").string());
}

TEST_F(ShellLookupTest, RelativeInstallationVariablesAreIgnored)
{
    program("pf/Git/bin/bash");
    auto previous = fs::current_path();
    fs::current_path(root.path());
    // From this working folder "pf" leads to a real bash, so an empty result shows that the
    // relative value was not followed.
    env.set("ProgramFiles", "pf");
    auto found = find_git_bash();
    fs::current_path(previous);
    EXPECT_EQ(found, std::nullopt);
}

TEST_F(ShellLookupTest, BashOnPathWithoutGit)
{
    // No git and no installation variable here, so the bash on PATH itself is the last resort.
    program("tools/bash");
    set_path({ (root / "tools").string() });
    EXPECT_EQ(find_git_bash(), (root / "tools/bash").string());
}

TEST_F(ShellLookupTest, ListsOnlyTheShellsFound)
{
    // Whole JSON texts are compared, so ids, display names and order are all fixed.
    auto ids = [] {
        std::vector<std::string> list;
        for (const auto& option : terminal::list_shells())
            list.push_back(terminal::to_json(option).dump());
        return list;
    };
    EXPECT_TRUE(ids().empty());

    program("Git/cmd/git");
    program("Git/bin/bash");
    set_path({ "", "relative", (root / "Git/cmd").string() });
    EXPECT_EQ(ids(), std::vector<std::string> { R"({"id":"gitBash","name":"Bash"})" });

    program("ps/pwsh");
    set_path({ (root / "ps").string(), (root / "Git/cmd").string() });
    EXPECT_EQ(ids(),
        (std::vector<std::string> {
            R"({"id":"powerShell","name":"PowerShell"})", R"({"id":"gitBash","name":"Bash"})" }));
}

TEST_F(ShellLookupTest, PowerShellCommand)
{
    // With no pwsh on PATH the command still builds and carries the bare name, so the failure
    // comes when the terminal starts. Git Bash differs: a missing one is an error at this point.
    auto bare = terminal::build_shell_command(Shell::PowerShell, root.path());
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->program, "pwsh");

    auto pwsh = program("ps/pwsh");
    set_path({ (root / "ps").string() });
    // The work folder is not created, which shows that building a command does not require it to
    // exist.
    auto command = terminal::build_shell_command(Shell::PowerShell, root / "work");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, pwsh);
    EXPECT_EQ(command->args, std::vector<std::string> { "-NoLogo" });
    EXPECT_EQ(command->working_folder, (root / "work").string());
    using Env = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(command->set_env, (Env { { "TERM", "xterm-256color" }, { "COLORTERM", "truecolor" } }));
}

TEST_F(ShellLookupTest, GitBashCommand)
{
    auto missing = terminal::build_shell_command(Shell::GitBash, root.path());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(AppError::Kind::Validation));
    EXPECT_TRUE(missing.error().message().starts_with("Git Bash is not installed. "));
    EXPECT_NE(missing.error().message().find("https://git-scm.com/downloads"), std::string::npos);

    program("Git/cmd/git");
    auto bash = program("Git/bin/bash");
    set_path({ (root / "Git/cmd").string() });
    auto command = terminal::build_shell_command(Shell::GitBash, root.path());
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, bash);
    EXPECT_EQ(command->args, (std::vector<std::string> { "--login", "-i" }));
    using Env = std::vector<std::pair<std::string, std::string>>;
    // CHERE_INVOKING keeps the login start-up files of Git Bash from changing to the home folder.
    // The list is compared in order.
    EXPECT_EQ(command->set_env,
        (Env { { "CHERE_INVOKING", "1" }, { "TERM", "xterm-256color" }, { "COLORTERM", "truecolor" } }));
}

TEST(ShellIds, ParseOnlyTheTwoIds)
{
    EXPECT_EQ(terminal::parse_shell("powerShell"), Shell::PowerShell);
    EXPECT_EQ(terminal::parse_shell("gitBash"), Shell::GitBash);
    // Ids match exactly, including case.
    EXPECT_EQ(terminal::parse_shell("GitBash"), std::nullopt);
    EXPECT_EQ(terminal::parse_shell("bash"), std::nullopt);
}

} // namespace
} // namespace lv::testing
