// The git commands end to end through the real harness program.

#include "support/git_fixture.hpp"
#include "support/harness_process.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

namespace lv::git {
namespace {

using lv::testing::error_text;
using lv::testing::GitFixture;
using lv::testing::HarnessProcess;
using lv::testing::ok_value;
using lv::testing::TempFolder;

std::map<std::string, std::string> harness_env(
    const std::filesystem::path& pick, std::map<std::string, std::string> extra = {})
{
    auto env = GitFixture::environment();
    env["LUMAVELL_TEST_PICK"] = pick.string();
    for (auto& [key, value] : extra)
        env[key] = value;
    return env;
}

std::filesystem::path repository(const GitFixture& f, std::string_view name)
{
    auto repo = f.init(name);
    f.write(repo, "README.md", "readme\n");
    f.commit_all(repo, "base");
    return repo;
}

TEST(HarnessGit, SnapshotActionAndDiffThroughTheCommands)
{
    GitFixture f;
    auto repo = repository(f, "e2e");
    // A variable that would point git elsewhere must not reach it.
    auto other = repository(f, "other");
    std::string other_index = lv::testing::read_file(other / ".git/index");
    TempFolder home;
    HarnessProcess harness(home.path(), harness_env(repo, { { "GIT_DIR", (other / ".git").string() } }));
    auto project = ok_value(harness.call("add_project"));
    std::string id = project.value("id", "");
    ASSERT_FALSE(id.empty()) << project.dump();

    auto clean = ok_value(harness.call("git_snapshot", { { "projectId", id } }));
    std::string head = f.git(repo, { "rev-parse", "HEAD" });
    head.pop_back();
    EXPECT_EQ(clean.dump(),
        R"({"ahead":0,"behind":0,"branch":"main","branches":["main"],"changes":[],"head":")" + head
            + R"(","remote":null,"upstream":null})");

    f.write(repo, "README.md", "changed\n");
    auto staged = ok_value(harness.call(
        "git_run", { { "projectId", id }, { "action", { { "kind", "stage" }, { "paths", { "README.md" } } } } }));
    EXPECT_EQ(staged["changes"].dump(), R"([{"path":"README.md","staged":"modified","unstaged":null}])");
    EXPECT_EQ(lv::testing::read_file(other / ".git/index"), other_index);

    auto diff
        = ok_value(harness.call("git_diff", { { "projectId", id }, { "path", "README.md" }, { "side", "staged" } }));
    EXPECT_EQ(diff["text"].get<std::string>(),
        f.git(repo, { "-c", "core.abbrev=7", "diff", "--cached", "--no-color", "--", "README.md" }));
    EXPECT_EQ(diff["truncated"], false);

    auto committed = ok_value(harness.call(
        "git_run", { { "projectId", id }, { "action", { { "kind", "commit" }, { "message", "Through the app" } } } }));
    EXPECT_EQ(committed["changes"].dump(), "[]");
    EXPECT_EQ(f.git(repo, { "log", "-1", "--format=%s" }), "Through the app\n");
    EXPECT_EQ(harness.finish(), 0);
}

TEST(HarnessGit, ArgumentsThatCannotBeRead)
{
    GitFixture f;
    auto repo = repository(f, "args");
    TempFolder home;
    HarnessProcess harness(home.path(), harness_env(repo));
    std::string id = ok_value(harness.call("add_project")).value("id", "");
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    const std::string kinds = "`init`, `stage`, `unstage`, `discard`, `commit`, `fetch`, `pull`, `push`, `switch`, "
                              "`createBranch`, `addRemote`";
    const Case cases[] = {
        { "git_snapshot", Json::object(),
            "invalid args `projectId` for command `git_snapshot`: command git_snapshot missing required key "
            "projectId" },
        { "git_run", { { "projectId", id }, { "action", { { "kind", "Stage" }, { "paths", Json::array() } } } },
            "invalid args `action` for command `git_run`: unknown variant `Stage`, expected one of " + kinds },
        { "git_run", { { "projectId", id }, { "action", { { "paths", Json::array() } } } },
            "invalid args `action` for command `git_run`: missing field `kind`" },
        { "git_run", { { "projectId", id }, { "action", { { "kind", "discard" } } } },
            "invalid args `action` for command `git_run`: missing field `paths`" },
        { "git_run", { { "projectId", id }, { "action", { { "kind", "stage" }, { "paths", "README.md" } } } },
            "invalid args `action` for command `git_run`: invalid type: string \"README.md\", expected a sequence" },
        { "git_run", { { "projectId", id }, { "action", { { "kind", "commit" }, { "message", 7 } } } },
            "invalid args `action` for command `git_run`: invalid type: integer `7`, expected a string" },
        { "git_run", { { "projectId", id }, { "action", "init" } },
            "invalid args `action` for command `git_run`: invalid type: string \"init\", expected internally tagged "
            "enum Action" },
        { "git_diff", { { "projectId", id }, { "path", "README.md" }, { "side", "both" } },
            "invalid args `side` for command `git_diff`: unknown variant `both`, expected `staged` or `unstaged`" },
        { "git_pull_request", { { "projectId", id }, { "request", { { "title", "t" } } } },
            "invalid args `request` for command `git_pull_request`: missing field `body`" },
        { "git_pull_request",
            { { "projectId", id }, { "request", { { "title", "t" }, { "body", "b" }, { "base", 1 } } } },
            "invalid args `request` for command `git_pull_request`: invalid type: integer `1`, expected a string" },
        { "git_snapshot", { { "projectId", "00000000-0000-4000-8000-000000000000" } },
            "Choose a saved project folder." },
        { "git_run", { { "projectId", id }, { "action", { { "kind", "stage" }, { "paths", { "../x" } } } } },
            "Choose a changed file inside the project." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_text(harness.call(c.command, c.args)), c.error) << c.command << " " << c.args.dump();
    // Extra keys are ignored.
    auto status = harness.call("git_run",
        { { "projectId", id }, { "action", { { "kind", "stage" }, { "paths", Json::array() }, { "extra", true } } } });
    EXPECT_TRUE(ok_value(status).is_object());
    EXPECT_EQ(harness.finish(), 0);
}

TEST(HarnessGit, PullRequestThroughAFakeGh)
{
    GitFixture f;
    auto url = f.https_remote("e2e-pr");
    auto repo = repository(f, "e2e-pr");
    f.git(repo, { "remote", "add", "origin", url });
    f.git(repo, { "push", "--quiet", "--set-upstream", "origin", "main" });
    TempFolder bin;
    bin.write("gh",
        "#!/bin/sh\nif [ \"$1\" = pr ]; then cat > \"$(dirname \"$0\")/body\"; echo https://github.com/o/r/pull/3; "
        "fi\n");
    std::filesystem::permissions(bin / "gh", std::filesystem::perms::owner_all);
    TempFolder home;
    HarnessProcess harness(
        home.path(), harness_env(repo, { { "PATH", bin.path().string() + ":" + std::getenv("PATH") } }));
    std::string id = ok_value(harness.call("add_project")).value("id", "");
    auto link = harness.call("git_pull_request",
        { { "projectId", id }, { "request", { { "title", "Title" }, { "body", "Body\n" }, { "base", nullptr } } } });
    EXPECT_EQ(ok_value(link), "https://github.com/o/r/pull/3");
    EXPECT_EQ(lv::testing::read_file(bin / "body"), "Body\n");
    EXPECT_EQ(harness.finish(), 0);
}

} // namespace
} // namespace lv::git
