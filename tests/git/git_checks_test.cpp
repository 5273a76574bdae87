// The text rules of the git area: names, URLs, paths, credential removal, process outcomes, links.

#include "git/git_checks.hpp"
#include "git/program_runner.hpp"
#include "git/pull_request.hpp"
#include "git/url_credentials.hpp"
#include "git_test_support.hpp"

#include <gtest/gtest.h>

namespace lv::git {
namespace {

using testing::error_message;
using testing::open_folder;

constexpr const char* ok = "";

// "x/x/…" of exactly `bytes` bytes; its first folder does not exist.
std::string long_path(std::size_t bytes)
{
    std::string path;
    while (path.size() + 2 <= bytes)
        path += "x/";
    path.resize(bytes, 'y');
    return path;
}

TEST(GitChecks, ValidateGitName)
{
    struct Case {
        std::string value;
        bool accepted;
    };
    const Case cases[] = {
        { "", false },
        { std::string(1025, 'b'), false },
        { std::string(1024, 'b'), true },
        { "-b", false },
        { "--exec=sh", false },
        { "my branch", false },
        { "my\xc2\xa0"
          "branch",
            false }, // no-break space
        { "a\u3000b", false },
        { "tab\there", false },
        { "bell\x07", false },
        { "c1\xc2\x85", false }, // NEL is white space and a control character
        { "feature/login", true },
        { "a..b", true }, // git's own refusal comes back later
        { "x-", true },
    };
    for (const auto& c : cases) {
        auto result = validate_git_name(c.value, "branch name");
        EXPECT_EQ(error_message(result), c.accepted ? "<no error>" : "Enter a valid branch name.") << c.value;
    }
    EXPECT_EQ(error_message(validate_git_name("", "base branch")), "Enter a valid base branch.");
}

TEST(GitChecks, RemoteUrlForm)
{
    const std::string refused = "Enter an HTTPS or SSH repository URL, like https://github.com/owner/repo.git.";
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        { "https://github.com/o/r.git", true },
        { "ssh://git@host/r.git", true },
        { "git@host:o/r.git", true },
        { "http://host/r.git", false },
        { "HTTPS://host/r.git", false },
        { "git://host/r.git", false },
        { "C:\\x", false },
        { "host:x", false },
        { "/srv/repo.git", false },
        { "a/b@host:x", false },
        { "https://host/a::b", false },
        { "ext::sh -c evil", false },
        { "git@host::x", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_message(validate_remote_url_form(c.url)), c.accepted ? "<no error>" : refused) << c.url;
}

TEST(GitChecks, ValidateGitPath)
{
    lv::testing::GitFixture fixture;
    auto folder = fixture.root() / "project";
    fixture.write(folder, "real/file.txt", "x");
    fixture.write(folder, "a/b", "x");
    std::filesystem::create_directory_symlink("real", folder / "linked");
    std::filesystem::create_symlink("real/file.txt", folder / "file-link");
    auto project = open_folder(folder);
    const std::string outside = "Choose a changed file inside the project.";
    const std::string linked = "Linked files and folders cannot be read in Git review.";
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        { "", outside },
        { ".git/config", outside },
        { "src/.Git/HEAD", outside },
        { "x/.GIT", outside },
        { "../x", outside },
        { "a/../b", outside },
        { "/x", outside },
        { "./x", outside },
        { "a\\b", outside },
        { "c:x", outside },
        { "tab\tname", outside },
        { "line\nfeed", outside },
        { long_path(4097), outside },
        { long_path(4096), ok },
        { "a//b", ok },
        { "a/", ok },
        { "a/./b", ok },
        { ".gitignore", ok },
        { "x.git", ok },
        { "deleted/long/ago.txt", ok },
        { "linked/file.txt", linked },
        { "file-link", linked },
        { "-b", ok },
    };
    for (const auto& c : cases) {
        auto result = validate_git_path(project, c.path);
        EXPECT_EQ(error_message(result), c.message.empty() ? "<no error>" : c.message) << c.path.substr(0, 40);
    }
}

TEST(GitChecks, RedactUrlCredentials)
{
    struct Case {
        const char* text;
        const char* redacted;
    };
    const Case cases[] = {
        { "fatal: unable to access 'https://u:p@host/x/'", "fatal: unable to access 'https://host/x/'" },
        { "https://user:tok@host/x", "https://host/x" },
        { "https://user@host", "https://host" },
        { "https://a@b@host/x", "https://host/x" },
        { "https://host/x", "https://host/x" },
        { "git@github.com:o/r.git", "git@github.com:o/r.git" },
        { "no url here", "no url here" },
        { "two https://a:b@h1/x and ssh://c@h2/y", "two https://h1/x and ssh://h2/y" },
        { "\"https://u:p@h\"", "\"https://h\"" },
        { "https://u:p@h\nnext", "https://h\nnext" },
        { "https://u:p@h\xc2\xa0next", "https://h\xc2\xa0next" },
        // A password holding "/" reaches messages raw when git cannot parse the URL.
        { "fatal: unable to access 'https://user:pa/ss@host/x.git/'", "fatal: unable to access 'https://host/x.git/'" },
        { "https://us@er:pa/ss@host/x", "https://host/x" },
        { "https://host/path@x", "https://host/path@x" },
        { "://", "://" },
        { "x://@", "x://" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(redact_url_credentials(c.text), c.redacted) << c.text;
}

TEST(GitChecks, CommandOutputText)
{
    const std::string missing = "Git is not installed.";
    const std::string fallback = "Git could not finish. Try again.";
    auto finished = [](std::optional<int> code, std::string out, std::string err, std::optional<int> signal = {}) {
        ProgramOutcome outcome;
        outcome.status.code = code;
        outcome.status.signal = signal;
        outcome.out.head = std::move(out);
        outcome.err.head = std::move(err);
        return outcome;
    };
    ProgramOutcome not_found;
    not_found.end = ProgramOutcome::End::NotFound;
    ProgramOutcome not_started;
    not_started.end = ProgramOutcome::End::NotStarted;
    not_started.error = std::make_error_code(std::errc::permission_denied);

    EXPECT_EQ(error_message(command_output_text(not_found, missing, fallback)), missing);
    auto refused = command_output_text(not_started, missing, fallback);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), AppError::Kind::FileSystem);
    EXPECT_EQ(refused.error().io_error(), std::make_error_code(std::errc::permission_denied));

    EXPECT_EQ(
        command_output_text(finished(0, "  out\xff\n", "warning"), missing, fallback).value(), "  out\xef\xbf\xbd\n");
    struct Case {
        ProgramOutcome outcome;
        std::string message;
    };
    const Case cases[] = {
        { finished(1, "out", "  error text \n"), "error text" },
        { finished(1, "no changes added to commit\n", ""), "no changes added to commit" },
        { finished(1, "", ""), fallback },
        { finished(1, "something on stdout", "\n"), fallback },
        { finished(128, "", "fatal: 'https://u:p@h/x' failed"), "fatal: 'https://h/x' failed" },
        { finished(std::nullopt, "", "", 9), fallback },
        { finished(std::nullopt, "", "killed\n", 9), "killed" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_message(command_output_text(c.outcome, missing, fallback)), c.message);
}

TEST(GitChecks, FindPullRequestUrl)
{
    const std::string none = "GitHub CLI did not return a pull request link. Check the repository on GitHub.";
    struct Case {
        const char* output;
        const char* link;
    };
    const Case cases[] = {
        { "Creating pull request\n\nhttps://github.com/o/r/pull/1\n", "https://github.com/o/r/pull/1" },
        { "https://github.com/o/r/pull/2\r\n\n  \n", "https://github.com/o/r/pull/2" },
        { "https://github.com/o/r/pull/3", "https://github.com/o/r/pull/3" },
        { "https://github.com/o/r/pull/4\nWarning: 1 uncommitted change\n", nullptr },
        { "https://a b\n", nullptr },
        { "http://github.com/o/r/pull/5\n", nullptr },
        { "", nullptr },
        { "\n\n", nullptr },
    };
    for (const auto& c : cases) {
        auto link = find_pull_request_url(c.output);
        if (c.link)
            EXPECT_EQ(link.value_or("<error>"), c.link) << c.output;
        else
            EXPECT_EQ(error_message(link), none) << c.output;
    }
}

} // namespace
} // namespace lv::git
