// Git actions on real repositories, with a recording git wrapper first on PATH and a bare remote
// reached through an https URL rewritten to a local path.

#include "git/bounded_output.hpp"
#include "git/diff.hpp"
#include "git/git_actions.hpp"
#include "git/program_runner.hpp"
#include "git/snapshot.hpp"
#include "git_test_support.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace lv::git {
namespace {

using lv::testing::FakeProgram;
using lv::testing::GitFixture;
using lv::testing::ScopedEnv;
using testing::error_message;
using testing::open_folder;
using testing::RecordedCall;

// Writes one record per call to the log beside it, fields NUL-separated, then runs the real git.
constexpr const char* recorder_script = R"SH(LOG="$(dirname "$0")/log"
{
  printf 'call'; printf '\000'
  printf 'cwd=%s' "$(pwd -P)"; printf '\000'
  printf 'stdin=%s' "$(readlink /proc/self/fd/0)"; printf '\000'
  printf 'tty=%s' "$(cut -d' ' -f7 /proc/$$/stat)"; printf '\000'
  printf 'GIT_DIR=%s' "${GIT_DIR-unset}"; printf '\000'
  printf 'GIT_TERMINAL_PROMPT=%s' "${GIT_TERMINAL_PROMPT-unset}"; printf '\000'
  for a in "$@"; do printf '%s' "$a"; printf '\000'; done
  printf 'end'; printf '\000'
} >> "$LOG"
exec /usr/bin/git "$@"
)SH";

std::vector<RecordedCall> recorded_calls(const FakeProgram& recorder)
{
    return testing::recorded_calls(recorder, 5);
}

const std::vector<std::string> prefix = { "--literal-pathspecs", "-c", "color.ui=false" };

std::vector<std::string> with_prefix(std::vector<std::string> args)
{
    args.insert(args.begin(), prefix.begin(), prefix.end());
    return args;
}

std::vector<std::vector<std::string>> argument_lists(const FakeProgram& recorder)
{
    std::vector<std::vector<std::string>> lists;
    for (const auto& call : recorded_calls(recorder))
        lists.push_back(call.args);
    return lists;
}

class GitActions : public ::testing::Test {
protected:
    GitActions()
        : recorder_("git", recorder_script)
    {
    }

    std::filesystem::path repository(std::string_view name)
    {
        auto repo = f_.init(name);
        f_.write(repo, "README.md", "readme\n");
        f_.write(repo, "src/app.c", "int x;\n");
        f_.commit_all(repo, "base");
        return repo;
    }

    AppResult<std::optional<GitStatus>> run(const std::filesystem::path& folder, const Action& action)
    {
        return run_git_action(open_folder(folder), action);
    }

    GitStatus run_ok(const std::filesystem::path& folder, const Action& action)
    {
        auto status = run(folder, action);
        EXPECT_TRUE(status && *status) << error_message(status);
        return status && *status ? **status : GitStatus {};
    }

    void clear_log() { std::filesystem::remove(recorder_.log()); }

    GitFixture f_;
    FakeProgram recorder_;
};

std::optional<std::string> staged_of(const GitStatus& status, std::string_view path)
{
    for (const auto& change : status.changes)
        if (change.path == path) return change.staged;
    return std::nullopt;
}

TEST_F(GitActions, InitCreatesARepositoryAndOtherActionsNeedOne)
{
    auto folder = f_.root() / "plain";
    f_.write(folder, "notes.txt", "n\n");
    EXPECT_EQ(
        error_message(run(folder, action::Stage {})), "This folder is not a Git repository yet. Initialize Git first.");
    EXPECT_TRUE(argument_lists(recorder_).empty());
    auto status = run_ok(folder, action::Init {});
    EXPECT_EQ(status.branch, "main");
    EXPECT_EQ(status.head, std::nullopt);
    EXPECT_EQ(status.changes, (std::vector<GitFileChange> { { "notes.txt", std::nullopt, "untracked" } }));
    auto calls = recorded_calls(recorder_);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, with_prefix({ "init" }));
    EXPECT_EQ(calls[0].facts["cwd"], std::filesystem::canonical(folder).string());
    EXPECT_EQ(error_message(run(folder, action::Init {})), "This folder already uses Git.");
}

TEST_F(GitActions, EveryActionAgainstABareRemote)
{
    auto url = f_.https_remote("every");
    auto repo = repository("every");

    EXPECT_EQ(error_message(run(repo, action::Fetch {})), "Connect a remote repository first.");
    auto connected = run_ok(repo, action::AddRemote { url });
    EXPECT_EQ(connected.remote, url);
    auto published = run_ok(repo, action::Push {});
    EXPECT_EQ(published.upstream, "origin/main");
    EXPECT_EQ(published.ahead, 0u);

    f_.write(repo, "README.md", "changed\n");
    EXPECT_EQ(staged_of(run_ok(repo, action::Stage { { "README.md" } }), "README.md"), "modified");
    EXPECT_EQ(staged_of(run_ok(repo, action::Unstage { { "README.md" } }), "README.md"), std::nullopt);
    f_.write(repo, "new.txt", "new\n");
    auto all = run_ok(repo, action::Stage {});
    EXPECT_EQ(staged_of(all, "new.txt"), "added");
    auto committed = run_ok(repo, action::Commit { "\nSecond commit\n\n" });
    EXPECT_TRUE(committed.changes.empty());
    EXPECT_EQ(committed.ahead, 1u);
    EXPECT_EQ(f_.git(repo, { "log", "-1", "--format=%B" }), "Second commit\n\n");
    EXPECT_EQ(run_ok(repo, action::Push {}).ahead, 0u);

    // Someone else pushes; fetch sees it, pull brings it.
    f_.git(f_.root(), { "clone", "--quiet", url, "every-other" });
    auto other = f_.root() / "every-other";
    f_.write(other, "theirs.txt", "theirs\n");
    f_.commit_all(other, "theirs");
    f_.git(other, { "push", "--quiet" });
    f_.git(other, { "push", "--quiet", "origin", "HEAD:refs/heads/short-lived" });
    EXPECT_EQ(run_ok(repo, action::Fetch {}).behind, 1u);
    auto pulled = run_ok(repo, action::Pull {});
    EXPECT_EQ(pulled.behind, 0u);
    EXPECT_EQ(pulled.head.value_or("") + "\n", f_.git(other, { "rev-parse", "HEAD" }));

    // fetch --prune drops a remote-tracking branch deleted on the remote.
    EXPECT_NE(f_.git(repo, { "branch", "--remotes" }).find("origin/short-lived"), std::string::npos);
    f_.git(other, { "push", "--quiet", "origin", "--delete", "short-lived" });
    run_ok(repo, action::Fetch {});
    EXPECT_EQ(f_.git(repo, { "branch", "--remotes" }).find("origin/short-lived"), std::string::npos);

    auto created = run_ok(repo, action::CreateBranch { "feature/login" });
    EXPECT_EQ(created.branch, "feature/login");
    EXPECT_EQ(created.upstream, std::nullopt);
    EXPECT_EQ(run_ok(repo, action::Switch { "main" }).branch, "main");

    f_.write(repo, "README.md", "dirty again\n");
    f_.write(repo, "scratch/tmp.txt", "tmp\n");
    auto discarded = run_ok(repo, action::Discard { { "README.md", "scratch/tmp.txt" } });
    EXPECT_TRUE(discarded.changes.empty());
    EXPECT_FALSE(std::filesystem::exists(repo / "scratch/tmp.txt"));

    // Not fast-forwardable: git's own words come back.
    f_.write(other, "theirs.txt", "theirs 2\n");
    f_.commit_all(other, "theirs 2");
    f_.git(other, { "push", "--quiet" });
    f_.write(repo, "mine.txt", "mine\n");
    f_.commit_all(repo, "mine");
    run_ok(repo, action::Fetch {});
    EXPECT_NE(error_message(run(repo, action::Pull {})).find("Not possible to fast-forward"), std::string::npos);

    auto lists = argument_lists(recorder_);
    const std::vector<std::vector<std::string>> expected = {
        with_prefix({ "remote", "add", "origin", url }),
        with_prefix({ "push", "--set-upstream", "origin", "HEAD" }),
        with_prefix({ "add", "--", "README.md" }),
        with_prefix({ "reset", "--quiet", "--", "README.md" }),
        with_prefix({ "add", "--all" }),
        with_prefix({ "commit", "--message", "\nSecond commit\n\n" }),
        with_prefix({ "push" }),
        with_prefix({ "fetch", "--prune" }),
        with_prefix({ "pull", "--ff-only" }),
        with_prefix({ "fetch", "--prune" }),
        with_prefix({ "switch", "--create", "feature/login" }),
        with_prefix({ "switch", "main" }),
        with_prefix({ "restore", "--worktree", "--", "README.md" }),
        with_prefix({ "clean", "--force", "--", "scratch/tmp.txt" }),
        with_prefix({ "fetch", "--prune" }),
        with_prefix({ "pull", "--ff-only" }),
    };
    // The fixture's own git calls go to /usr/bin/git directly; only the app's calls are recorded.
    EXPECT_EQ(lists, expected);
    for (const auto& call : recorded_calls(recorder_)) {
        EXPECT_EQ(call.facts.at("cwd"), std::filesystem::canonical(repo).string());
        EXPECT_EQ(call.facts.at("stdin"), "/dev/null");
        EXPECT_EQ(call.facts.at("tty"), "0");
        EXPECT_EQ(call.facts.at("GIT_TERMINAL_PROMPT"), "0");
    }
}

TEST_F(GitActions, RefusedActionsRunNoGit)
{
    auto repo = repository("refused");
    f_.write(repo, "staged-only.txt", "s\n");
    f_.git(repo, { "add", "staged-only.txt" });
    f_.write(repo, "real/file.txt", "r\n");
    std::filesystem::create_directory_symlink("real", repo / "linked");
    std::vector<std::string> too_many(5001, "README.md");
    const std::string outside = "Choose a changed file inside the project.";
    struct Case {
        Action action;
        std::string message;
    };
    const Case cases[] = {
        { action::Init {}, "This folder already uses Git." },
        { action::Stage { too_many }, "Choose fewer files." },
        { action::Unstage { too_many }, "Choose fewer files." },
        { action::Stage { { "README.md", ".git/config" } }, outside },
        { action::Unstage { { "../x" } }, outside },
        { action::Stage { { "c:x" } }, outside },
        { action::Stage { { "linked/file.txt" } }, "Linked files and folders cannot be read in Git review." },
        { action::Discard {}, "Choose the files to discard." },
        { action::Discard { std::vector<std::string>(5001, "README.md") }, "Choose the files to discard." },
        { action::Discard { { "-b" } }, "Discard files whose names start with a dash outside the app." },
        { action::Discard { { "staged-only.txt" } }, "Refresh changes and choose files with unstaged changes." },
        { action::Discard { { "absent.txt" } }, "Refresh changes and choose files with unstaged changes." },
        { action::Commit { " \n\t " }, "Write a commit message." },
        { action::Commit { std::string(65537, 'm') }, "Write a commit message." },
        { action::Fetch {}, "Connect a remote repository first." },
        { action::Pull {}, "Connect a remote repository first." },
        { action::Push {}, "Connect a remote repository first." },
        { action::Switch { "-b" }, "Enter a valid branch name." },
        { action::Switch { "" }, "Enter a valid branch name." },
        { action::CreateBranch { "--exec=sh" }, "Enter a valid branch name." },
        { action::CreateBranch { "my branch" }, "Enter a valid branch name." },
        { action::AddRemote { "--upload-pack=touch /tmp/x" }, "Enter a valid repository URL." },
        { action::AddRemote { "http://host/r.git" },
            "Enter an HTTPS or SSH repository URL, like https://github.com/owner/repo.git." },
        { action::AddRemote { "ext::sh -c x" }, "Enter a valid repository URL." },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_message(run(repo, c.action)), c.message);
        EXPECT_TRUE(argument_lists(recorder_).empty()) << c.message;
        clear_log();
    }
    // With nothing staged a commit is refused too.
    f_.git(repo, { "reset", "--quiet" });
    EXPECT_EQ(error_message(run(repo, action::Commit { "message" })), "Stage the changes you want to commit first.");
    EXPECT_TRUE(argument_lists(recorder_).empty());
}

TEST_F(GitActions, OptionLookingValuesReachGitAsValues)
{
    auto repo = repository("options");
    f_.write(repo, "-b", "a file named like an option\n");
    f_.write(repo, "--force", "another\n");
    auto staged = run_ok(repo, action::Stage { { "-b", "--force" } });
    EXPECT_EQ(staged_of(staged, "-b"), "added");
    EXPECT_EQ(staged_of(staged, "--force"), "added");
    run_ok(repo, action::Commit { "--amend" });
    EXPECT_EQ(f_.git(repo, { "log", "-1", "--format=%s" }), "--amend\n");
    EXPECT_EQ(f_.git(repo, { "rev-list", "--count", "HEAD" }), "2\n");
    std::string message(65536, 'm');
    f_.write(repo, "big-message.txt", "x\n");
    run_ok(repo, action::Stage { { "big-message.txt" } });
    run_ok(repo, action::Commit { message });
    EXPECT_EQ(argument_lists(recorder_),
        (std::vector<std::vector<std::string>> {
            with_prefix({ "add", "--", "-b", "--force" }),
            with_prefix({ "commit", "--message", "--amend" }),
            with_prefix({ "add", "--", "big-message.txt" }),
            with_prefix({ "commit", "--message", message }),
        }));
}

TEST_F(GitActions, NameGitRefusesComesBackInGitsWords)
{
    auto repo = repository("bad-name");
    auto message = error_message(run(repo, action::CreateBranch { "a..b" }));
    EXPECT_NE(message.find("a..b"), std::string::npos) << message;
    EXPECT_NE(message.find("not a valid branch name"), std::string::npos) << message;
}

TEST_F(GitActions, FailedRestoreSkipsTheClean)
{
    auto repo = repository("unmerged");
    f_.git(repo, { "switch", "--quiet", "--create", "other" });
    f_.write(repo, "README.md", "other\n");
    f_.commit_all(repo, "other");
    f_.git(repo, { "switch", "--quiet", "main" });
    f_.write(repo, "README.md", "main\n");
    f_.commit_all(repo, "main");
    f_.run(repo, { "merge", "--quiet", "other" });
    f_.write(repo, "scratch.txt", "keep me\n");
    clear_log();
    auto message = error_message(run(repo, action::Discard { { "README.md", "scratch.txt" } }));
    EXPECT_NE(message.find("unmerged"), std::string::npos) << message;
    EXPECT_TRUE(std::filesystem::exists(repo / "scratch.txt"));
    EXPECT_EQ(argument_lists(recorder_),
        (std::vector<std::vector<std::string>> { with_prefix({ "restore", "--worktree", "--", "README.md" }) }));
}

TEST_F(GitActions, OnlyUntrackedDiscardRunsOnlyTheClean)
{
    auto repo = repository("untracked-only");
    f_.write(repo, "a.tmp", "a\n");
    run_ok(repo, action::Discard { { "a.tmp" } });
    EXPECT_EQ(argument_lists(recorder_),
        (std::vector<std::vector<std::string>> { with_prefix({ "clean", "--force", "--", "a.tmp" }) }));
}

TEST_F(GitActions, EnvironmentCannotRedirectGit)
{
    auto repo = repository("target");
    auto other = repository("other");
    std::string other_index = lv::testing::read_file(other / ".git/index");
    f_.write(repo, "README.md", "changed\n");
    {
        ScopedEnv git_dir("GIT_DIR", (other / ".git").c_str());
        ScopedEnv work_tree("GIT_WORK_TREE", other.c_str());
        ScopedEnv index_file("GIT_INDEX_FILE", (other / ".git/index").c_str());
        ScopedEnv glob("GIT_GLOB_PATHSPECS", "1");
        EXPECT_EQ(staged_of(run_ok(repo, action::Stage { { "README.md" } }), "README.md"), "modified");
    }
    EXPECT_EQ(lv::testing::read_file(other / ".git/index"), other_index);
    for (const auto& call : recorded_calls(recorder_))
        EXPECT_EQ(call.facts.at("GIT_DIR"), "unset");
}

TEST_F(GitActions, GitInTheProjectFolderNeverRuns)
{
    auto repo = repository("planted");
    f_.write(repo, "git", "#!/bin/sh\ntouch \"$(dirname \"$0\")/planted-ran\"\n");
    std::filesystem::permissions(repo / "git", std::filesystem::perms::owner_all);
    f_.commit_all(repo, "planted");
    std::string path = std::getenv("PATH");
    ScopedEnv trailing_colon("PATH", (path + ":").c_str());
    ScopedEnv empty_entry("PATH", (":" + path + "::.").c_str());
    f_.write(repo, "README.md", "changed\n");
    run_ok(repo, action::Stage {});
    EXPECT_FALSE(std::filesystem::exists(repo / "planted-ran"));
}

TEST_F(GitActions, MissingGitGivesTheInstallMessageWhileReadsStillWork)
{
    auto repo = repository("no-git");
    f_.write(repo, "README.md", "changed\n");
    auto empty = f_.root() / "empty-bin";
    std::filesystem::create_directories(empty);
    ScopedEnv path("PATH", empty.c_str());
    const std::string missing = "Git is not installed. Install Git from https://git-scm.com/downloads, then try again.";
    EXPECT_EQ(error_message(run(repo, action::Stage {})), missing);
    EXPECT_EQ(error_message(run(repo, action::Switch { "main" })), missing);
    auto snapshot = repository_snapshot(open_folder(repo));
    ASSERT_TRUE(snapshot && *snapshot) << error_message(snapshot);
    EXPECT_TRUE(diff_file(open_folder(repo), "README.md", DiffSide::Unstaged).has_value());
}

TEST_F(GitActions, CredentialsNeverReachTheMessage)
{
    auto repo = repository("secret");
    f_.git(repo, { "remote", "add", "origin", "https://example.invalid/x.git" });
    FakeProgram failing("git", "echo \"fatal: unable to access 'https://u:p@host/x/'\" >&2\nexit 1\n");
    EXPECT_EQ(error_message(run(repo, action::Fetch {})), "fatal: unable to access 'https://host/x/'");
}

TEST_F(GitActions, HookFloodingItsErrorStreamGivesABoundedMessage)
{
    auto repo = repository("flood");
    f_.write(repo, "README.md", "changed\n");
    f_.git(repo, { "add", "README.md" });
    const std::string begins = "pre-commit: checking\n";
    const std::string ends = "pre-commit: 3 problems found\n";
    const std::size_t flood = 20'000'002; // whole lines of 11 bytes
    f_.write(repo, ".git/hooks/pre-commit",
        "#!/bin/sh\nprintf '" + begins.substr(0, begins.size() - 1) + "\\n' >&2\nyes 'x123456789' | head -c "
            + std::to_string(flood) + " >&2\nprintf '" + ends.substr(0, ends.size() - 1) + "\\n' >&2\nexit 1\n");
    std::filesystem::permissions(repo / ".git/hooks/pre-commit", std::filesystem::perms::owner_all);
    const std::size_t total = begins.size() + flood + ends.size();

    // What the runner keeps of the 20 MB: its first and last 64 KiB and the count of the rest.
    ProgramRun commit;
    commit.program = "git";
    commit.args = { "commit", "--message", "Flood" };
    commit.working_folder = repo.string();
    auto outcome = run_program(commit);
    ASSERT_EQ(outcome.status.code, 1);
    EXPECT_EQ(outcome.err.size(), total);
    EXPECT_EQ(outcome.err.head.size(), kept_head_bytes);
    EXPECT_EQ(outcome.err.tail.size(), kept_tail_bytes);
    EXPECT_TRUE(outcome.err.head.starts_with(begins + "x123456789\n"));
    EXPECT_TRUE(outcome.err.tail.ends_with("x123456789\n" + ends));
    EXPECT_EQ(outcome.out.size(), 0u);

    // The action's message: the beginning and the end, and a line counting what lies between.
    std::string message = error_message(run(repo, action::Commit { "Flood" }));
    EXPECT_LE(message.size(), shown_head_scalars + shown_tail_scalars + 100);
    EXPECT_TRUE(message.starts_with(begins + "x123456789\n")) << message.substr(0, 100);
    std::string last_line = ends.substr(0, ends.size() - 1);
    EXPECT_TRUE(message.ends_with("x123456789\n" + last_line)) << message.substr(message.size() - 100);
    const std::string_view opening = "\n[… ";
    const std::string_view closing = " bytes of output left out …]\n";
    auto marker = message.find(opening);
    auto marker_end = message.find(closing);
    ASSERT_NE(marker, std::string::npos);
    ASSERT_NE(marker_end, std::string::npos);
    std::string count = message.substr(marker + opening.size(), marker_end - marker - opening.size());
    std::erase(count, ',');
    std::size_t shown = marker + (message.size() - marker_end - closing.size());
    // Everything git wrote is shown or counted, except the final line feed that trimming drops.
    EXPECT_EQ(shown + std::stoull(count) + 1, total) << message.substr(marker, 80);
    EXPECT_EQ(f_.git(repo, { "log", "--format=%s" }), "base\n");
}

// Answers every request with 401, as a host that wants a password does.
class UnauthorizedServer {
public:
    UnauthorizedServer()
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_, 8);
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stopping_) {
                int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) break;
                char buffer[8192];
                std::string request;
                while (request.find("\r\n\r\n") == std::string::npos) {
                    ssize_t got = ::read(client, buffer, sizeof buffer);
                    if (got <= 0) break;
                    request.append(buffer, static_cast<std::size_t>(got));
                }
                std::string answer = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"test\"\r\n"
                                     "Content-Length: 0\r\nConnection: close\r\n\r\n";
                if (::write(client, answer.data(), answer.size()) < 0) { }
                ::close(client);
            }
        });
    }
    ~UnauthorizedServer()
    {
        stopping_ = true;
        ::shutdown(socket_, SHUT_RDWR);
        ::close(socket_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ { false };
    std::thread thread_;
};

TEST_F(GitActions, AskingForAPasswordFailsAtOnce)
{
    UnauthorizedServer server;
    auto repo = repository("password");
    std::string port = std::to_string(server.port());
    f_.git(repo, { "remote", "add", "origin", "http://user:s3cret@127.0.0.1:" + port + "/x.git" });
    auto started = std::chrono::steady_clock::now();
    auto message = error_message(run(repo, action::Fetch {}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    EXPECT_NE(message.find("127.0.0.1"), std::string::npos) << message;
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    EXPECT_EQ(message.find("user:"), std::string::npos) << message;

    f_.git(repo, { "remote", "set-url", "origin", "http://127.0.0.1:" + port + "/x.git" });
    message = error_message(run(repo, action::Fetch {}));
    EXPECT_NE(message.find("could not read Username"), std::string::npos) << message;
}

TEST(GitActionArgs, PushPublishesWithoutUpstream)
{
    EXPECT_EQ(git_action_args(action::Push {}, false), (GitArgs { "push", "--set-upstream", "origin", "HEAD" }));
    EXPECT_EQ(git_action_args(action::Push {}, true), (GitArgs { "push" }));
    EXPECT_EQ(git_action_args(action::Unstage {}, true), (GitArgs { "reset", "--quiet" }));
}

} // namespace
} // namespace lv::git
