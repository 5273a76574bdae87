// Pull requests through a fake gh first on PATH that records its calls and answers as told.

#include "git/bounded_output.hpp"
#include "git/pull_request.hpp"
#include "git_test_support.hpp"

#include <gtest/gtest.h>

namespace lv::git {
namespace {

using lv::testing::FakeProgram;
using lv::testing::GitFixture;
using lv::testing::ScopedEnv;
using testing::error_message;
using testing::open_folder;
using testing::RecordedCall;

// One record per call in the log beside it (NUL-separated); the description read from standard
// input lands in "body". It answers from the variables AUTH_RC, PR_STDOUT, PR_STDERR and PR_RC,
// after PR_FLOOD_OUT and PR_FLOOD_ERR bytes of progress lines when those are set.
constexpr const char* fake_gh = R"SH(PATH=/usr/bin:/bin
HERE="$(dirname "$0")"
{
  printf 'call'; printf '\000'
  printf 'cwd=%s' "$(pwd -P)"; printf '\000'
  printf 'tty=%s' "$(cut -d' ' -f7 /proc/$$/stat)"; printf '\000'
  printf 'GH_PROMPT_DISABLED=%s' "${GH_PROMPT_DISABLED-unset}"; printf '\000'
  printf 'GH_REPO=%s' "${GH_REPO-unset}"; printf '\000'
  for a in "$@"; do printf '%s' "$a"; printf '\000'; done
  printf 'end'; printf '\000'
} >> "$HERE/log"
if [ "$1 $2" = "auth status" ]; then
  [ -n "$DELETE_AFTER_AUTH" ] && rm -f "$0"
  exit "${AUTH_RC:-0}"
fi
if [ "$1 $2" = "pr create" ]; then
  cat > "$HERE/body"
  [ -n "$PR_FLOOD_OUT" ] && yes 'Creating pull request' | head -c "$PR_FLOOD_OUT"
  printf '%s' "$PR_STDOUT"
  [ -n "$PR_FLOOD_ERR" ] && yes 'remote: progress' | head -c "$PR_FLOOD_ERR" >&2
  printf '%s' "$PR_STDERR" >&2
  exit "${PR_RC:-0}"
fi
exit 2
)SH";

std::vector<RecordedCall> gh_calls(const FakeProgram& gh)
{
    return testing::recorded_calls(gh, 4);
}

class PullRequests : public ::testing::Test {
protected:
    PullRequests()
        : gh_("gh", fake_gh)
    {
        url_ = f_.https_remote("pr");
        repo_ = f_.init("pr");
        f_.write(repo_, "README.md", "readme\n");
        f_.commit_all(repo_, "base");
        f_.git(repo_, { "remote", "add", "origin", url_ });
        f_.git(repo_, { "push", "--quiet", "--set-upstream", "origin", "main" });
    }

    AppResult<std::string> create(PullRequest request) { return create_pull_request(open_folder(repo_), request); }
    void clear_log() { std::filesystem::remove(gh_.log()); }

    GitFixture f_;
    FakeProgram gh_;
    std::string url_;
    std::filesystem::path repo_;
};

TEST_F(PullRequests, CreatesWithTheTrimmedTitleAndTheBodyOnStandardInput)
{
    ScopedEnv out("PR_STDOUT", "Creating pull request for main into main\n\nhttps://github.com/o/r/pull/7\n");
    ScopedEnv repo_variable("GH_REPO", "someone/else");
    std::string body = "Line one\n-- not an option\n--base=evil\n";
    auto link = create({ " \u3000My title\n", body, std::nullopt });
    ASSERT_TRUE(link) << error_message(link);
    EXPECT_EQ(*link, "https://github.com/o/r/pull/7");
    auto calls = gh_calls(gh_);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string> { "auth", "status" }));
    EXPECT_EQ(calls[0].facts["GH_PROMPT_DISABLED"], "unset");
    EXPECT_EQ(calls[1].args, (std::vector<std::string> { "pr", "create", "--title", "My title", "--body-file", "-" }));
    EXPECT_EQ(calls[1].facts["GH_PROMPT_DISABLED"], "1");
    for (auto& call : calls) {
        EXPECT_EQ(call.facts["cwd"], std::filesystem::canonical(repo_).string());
        EXPECT_EQ(call.facts["tty"], "0");
        EXPECT_EQ(call.facts["GH_REPO"], "unset");
    }
    EXPECT_EQ(lv::testing::read_file(gh_.folder() / "body"), body);
}

TEST_F(PullRequests, BaseBranchAndEmptyOrLongBody)
{
    ScopedEnv out("PR_STDOUT", "https://github.com/o/r/pull/8\n");
    ASSERT_TRUE(create({ "Title", "", "develop" }));
    EXPECT_EQ(gh_calls(gh_).back().args,
        (std::vector<std::string> { "pr", "create", "--title", "Title", "--body-file", "-", "--base", "develop" }));
    EXPECT_EQ(lv::testing::read_file(gh_.folder() / "body"), "");

    // 65,536 three-byte characters: more than one argument may hold, fine on standard input.
    std::string euros;
    for (int i = 0; i < 65536; ++i)
        euros += "\xe2\x82\xac";
    auto link = create({ "Title", euros, std::nullopt });
    ASSERT_TRUE(link) << error_message(link);
    EXPECT_EQ(lv::testing::read_file(gh_.folder() / "body"), euros);
}

TEST_F(PullRequests, RefusedRequestsStartNothing)
{
    std::string long_title(257, 't');
    std::string multibyte_title;
    for (int i = 0; i < 257; ++i)
        multibyte_title += "\xc3\xa9";
    struct Case {
        PullRequest request;
        std::string message;
    };
    const std::string one_line = "Keep the pull request title to one line of 256 characters or fewer.";
    const Case cases[] = {
        { { "", "b", std::nullopt }, "Write a pull request title." },
        { { " \t\n", "b", std::nullopt }, "Write a pull request title." },
        { { "  -x", "b", std::nullopt }, "Start the pull request title with a letter or number, not a dash." },
        { { long_title, "b", std::nullopt }, one_line },
        { { multibyte_title, "b", std::nullopt }, one_line },
        { { "two\nlines", "b", std::nullopt }, one_line },
        { { "bell\x07", "b", std::nullopt }, one_line },
        { { "t", std::string(65537, 'b'), std::nullopt },
            "Shorten the pull request description to 65,536 characters or fewer." },
        { { "t", "b", "" }, "Enter a valid base branch." },
        { { "t", "b", "a b" }, "Enter a valid base branch." },
        { { "t", "b", "-x" }, "Enter a valid base branch." },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_message(create(c.request)), c.message);
        EXPECT_TRUE(gh_calls(gh_).empty()) << c.message;
    }
    // The limits themselves pass.
    ScopedEnv out("PR_STDOUT", "https://github.com/o/r/pull/9\n");
    EXPECT_TRUE(create({ std::string(256, 't'), std::string(65536, 'b'), std::nullopt }));
    EXPECT_TRUE(create({ multibyte_title.substr(2) + "\n", "b", std::nullopt }));
}

TEST_F(PullRequests, RepositoryStateIsCheckedBeforeGh)
{
    f_.write(repo_, "ahead.txt", "a\n");
    f_.commit_all(repo_, "ahead");
    EXPECT_EQ(error_message(create({ "t", "b", std::nullopt })),
        "Push your latest commits first, then create the pull request.");
    f_.git(repo_, { "switch", "--quiet", "--create", "unpublished" });
    EXPECT_EQ(
        error_message(create({ "t", "b", std::nullopt })), "Publish this branch first, then create the pull request.");
    f_.git(repo_, { "switch", "--quiet", "--detach" });
    EXPECT_EQ(
        error_message(create({ "t", "b", std::nullopt })), "Publish this branch first, then create the pull request.");
    std::filesystem::create_directories(f_ / "plain");
    EXPECT_EQ(error_message(create_pull_request(open_folder(f_ / "plain"), { "t", "b", std::nullopt })),
        "This folder is not a Git repository yet. Initialize Git first.");
    EXPECT_TRUE(gh_calls(gh_).empty());

    // Behind the upstream does not block.
    f_.git(repo_, { "switch", "--quiet", "main" });
    f_.git(repo_, { "push", "--quiet" });
    f_.git(repo_, { "reset", "--quiet", "--hard", "HEAD~1" });
    ScopedEnv out("PR_STDOUT", "https://github.com/o/r/pull/10\n");
    EXPECT_EQ(create({ "t", "b", std::nullopt }).value_or("<error>"), "https://github.com/o/r/pull/10");
}

TEST_F(PullRequests, AnswersOfGh)
{
    struct Case {
        const char* stdout_text;
        const char* stderr_text;
        const char* rc;
        std::string answer;
    };
    const std::string no_link = "GitHub CLI did not return a pull request link. Check the repository on GitHub.";
    const Case cases[] = {
        { "https://github.com/o/r/pull/1\n\n\n", "", "0", "https://github.com/o/r/pull/1" },
        { "https://github.com/o/r/pull/1\nmore text\n", "", "0", no_link },
        { "https://a b\n", "", "0", no_link },
        { "", "", "0", no_link },
        { "", "a pull request for branch \"main\" already exists:\nhttps://u:tok@github.com/o/r/pull/1\n", "1",
            "a pull request for branch \"main\" already exists:\nhttps://github.com/o/r/pull/1" },
        { "", "", "1", "GitHub CLI could not create the pull request. Try again." },
        { "progress on stdout only\n", "", "1", "progress on stdout only" },
    };
    for (const auto& c : cases) {
        ScopedEnv out("PR_STDOUT", c.stdout_text);
        ScopedEnv err("PR_STDERR", c.stderr_text);
        ScopedEnv rc("PR_RC", c.rc);
        auto answer = create({ "t", "b", std::nullopt });
        EXPECT_EQ(answer ? *answer : answer.error().message(), c.answer) << c.stdout_text << c.stderr_text;
    }
}

TEST_F(PullRequests, FloodsOfOutputAreBounded)
{
    // 5,000,006 bytes are whole progress lines on either stream.
    {
        ScopedEnv flood("PR_FLOOD_OUT", "5000006");
        ScopedEnv out("PR_STDOUT", "https://github.com/o/r/pull/7\n");
        EXPECT_EQ(create({ "t", "b", std::nullopt }).value_or("<error>"), "https://github.com/o/r/pull/7");
    }
    ScopedEnv flood("PR_FLOOD_ERR", "5000006");
    ScopedEnv err("PR_STDERR", "GraphQL: was submitted too quickly (createPullRequest)\n");
    ScopedEnv rc("PR_RC", "1");
    std::string message = error_message(create({ "t", "b", std::nullopt }));
    EXPECT_LE(message.size(), shown_head_scalars + shown_tail_scalars + 100);
    EXPECT_TRUE(message.starts_with("remote: progress\nremote: progress\n")) << message.substr(0, 100);
    EXPECT_NE(message.find(" bytes of output left out …]\n"), std::string::npos);
    EXPECT_TRUE(message.ends_with("remote: progress\nGraphQL: was submitted too quickly (createPullRequest)"))
        << message.substr(message.size() - 100);
}

TEST_F(PullRequests, SignedOutStopsBeforeCreation)
{
    ScopedEnv auth("AUTH_RC", "1");
    EXPECT_EQ(
        error_message(create({ "t", "b", std::nullopt })), "Sign in to GitHub CLI with gh auth login, then try again.");
    auto calls = gh_calls(gh_);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<std::string> { "auth", "status" }));
}

TEST_F(PullRequests, MissingGh)
{
    auto empty = f_.root() / "bin-without-gh";
    std::filesystem::create_directories(empty);
    {
        ScopedEnv path("PATH", empty.c_str());
        EXPECT_EQ(error_message(create({ "t", "b", std::nullopt })), gh_not_installed_message);
    }
    // gh gone between the sign-in check and the creation.
    ScopedEnv path("PATH", gh_.folder().c_str());
    ScopedEnv gone("DELETE_AFTER_AUTH", "1");
    EXPECT_EQ(error_message(create({ "t", "b", std::nullopt })), gh_not_installed_message);
}

TEST(RealGh, SignedOutWithoutNetwork)
{
    if (!std::filesystem::exists("/usr/bin/gh")) GTEST_SKIP() << "gh is not installed";
    GitFixture f;
    auto url = f.https_remote("real-gh");
    auto repo = f.init("real-gh");
    f.write(repo, "README.md", "r\n");
    f.commit_all(repo, "base");
    f.git(repo, { "remote", "add", "origin", url });
    f.git(repo, { "push", "--quiet", "--set-upstream", "origin", "main" });
    auto config = f.root() / "gh-config";
    std::filesystem::create_directories(config);
    ScopedEnv config_dir("GH_CONFIG_DIR", config.c_str());
    ScopedEnv token("GH_TOKEN", nullptr);
    ScopedEnv github_token("GITHUB_TOKEN", nullptr);
    EXPECT_EQ(error_message(create_pull_request(open_folder(repo), { "t", "b", std::nullopt })),
        "Sign in to GitHub CLI with gh auth login, then try again.");
}

} // namespace
} // namespace lv::git
