// The snapshot against git's own status on real repositories.

#include "git/snapshot.hpp"
#include "git_test_support.hpp"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace lv::git {
namespace {

using lv::testing::GitFixture;
using testing::as_reference;
using testing::describe;
using testing::error_message;
using testing::open_folder;
using testing::reference_status;

// Every scan both whole and split over several workers, down to one top-level name each.
const StatusScanOptions whole_scan { .split_from_entries = 8192, .workers = 1 };
const StatusScanOptions split_scan { .split_from_entries = 1, .workers = 4 };

struct Scenario {
    const char* name;
    std::function<std::filesystem::path(const GitFixture&)> build;
};

std::filesystem::path with_base_commit(const GitFixture& f, std::string_view name)
{
    auto repo = f.init(name);
    f.write(repo, "README.md", "readme\n");
    f.write(repo, "src/main.c", "int main(void) { return 0; }\n");
    f.write(repo, "src/util/strings.c", "/* strings */\n");
    f.write(repo, "a.txt", "a\n");
    f.write(repo, "a/inner.txt", "inner\n");
    f.write(repo, "a-b", "dash\n");
    f.commit_all(repo, "base");
    return repo;
}

const Scenario scenarios[] = {
    { "fresh repository with two untracked files",
        [](const GitFixture& f) {
            auto repo = f.init("fresh");
            f.write(repo, "one.txt", "1\n");
            f.write(repo, "two/three.txt", "3\n");
            return repo;
        } },
    { "clean", [](const GitFixture& f) { return with_base_commit(f, "clean"); } },
    { "staged, unstaged and untracked",
        [](const GitFixture& f) {
            auto repo = with_base_commit(f, "mixed");
            f.write(repo, "README.md", "changed\n");
            f.write(repo, "src/main.c", "staged\n");
            f.git(repo, { "add", "src/main.c" });
            f.write(repo, "new.txt", "new\n");
            f.git(repo, { "add", "new.txt" });
            f.write(repo, "new.txt", "new then edited\n");
            f.write(repo, "untracked/deep/file.txt", "u\n");
            f.write(repo, "a.txt.orig", "near a.txt\n");
            std::filesystem::remove(repo / "a-b");
            f.git(repo, { "rm", "--quiet", "--cached", "src/util/strings.c" });
            return repo;
        } },
    { "staged and unstaged change of one file",
        [](const GitFixture& f) {
            auto repo = with_base_commit(f, "both-sides");
            f.write(repo, "a/inner.txt", "staged\n");
            f.git(repo, { "add", "a/inner.txt" });
            f.write(repo, "a/inner.txt", "and edited\n");
            return repo;
        } },
    { "type change",
        [](const GitFixture& f) {
            auto repo = with_base_commit(f, "type-change");
            std::filesystem::remove(repo / "a.txt");
            std::filesystem::create_symlink("README.md", repo / "a.txt");
            return repo;
        } },
    { "rename shows as deletion and addition",
        [](const GitFixture& f) {
            auto repo = with_base_commit(f, "rename");
            f.git(repo, { "mv", "src/main.c", "src/entry.c" });
            return repo;
        } },
    { "merge conflict",
        [](const GitFixture& f) {
            auto repo = with_base_commit(f, "conflict");
            f.git(repo, { "switch", "--quiet", "--create", "other" });
            f.write(repo, "README.md", "other side\n");
            f.commit_all(repo, "other");
            f.git(repo, { "switch", "--quiet", "main" });
            f.write(repo, "README.md", "main side\n");
            f.commit_all(repo, "main");
            f.run(repo, { "merge", "--quiet", "other" });
            return repo;
        } },
    { "detached HEAD",
        [](const GitFixture& f) {
            auto repo = with_base_commit(f, "detached");
            f.write(repo, "README.md", "second\n");
            f.commit_all(repo, "second");
            f.git(repo, { "switch", "--quiet", "--detach", "HEAD~1" });
            return repo;
        } },
    { "ahead 2 and behind 1 against a bare remote",
        [](const GitFixture& f) {
            auto url = f.https_remote("ahead-behind");
            auto repo = with_base_commit(f, "ahead-behind");
            f.git(repo, { "remote", "add", "origin", url });
            f.git(repo, { "push", "--quiet", "--set-upstream", "origin", "main" });
            f.git(f.root(), { "clone", "--quiet", url, "ahead-behind-other" });
            auto other = f.root() / "ahead-behind-other";
            f.write(other, "theirs.txt", "theirs\n");
            f.commit_all(other, "theirs");
            f.git(other, { "push", "--quiet" });
            f.write(repo, "mine1.txt", "1\n");
            f.commit_all(repo, "mine 1");
            f.write(repo, "mine2.txt", "2\n");
            f.commit_all(repo, "mine 2");
            f.git(repo, { "fetch", "--quiet" });
            f.git(repo, { "branch", "--quiet", "feature" });
            return repo;
        } },
    { "gone upstream",
        [](const GitFixture& f) {
            auto url = f.https_remote("gone");
            auto repo = with_base_commit(f, "gone");
            f.git(repo, { "remote", "add", "origin", url });
            f.git(repo, { "push", "--quiet", "--set-upstream", "origin", "main" });
            f.git(repo, { "update-ref", "-d", "refs/remotes/origin/main" });
            return repo;
        } },
    { "names with spaces, quotes and non-ASCII text",
        [](const GitFixture& f) {
            auto repo = with_base_commit(f, "names");
            f.write(repo, "with space.txt", "s\n");
            f.write(repo, "quote\"d.txt", "q\n");
            f.write(repo, "we*ird[1].txt", "w\n");
            f.write(repo, "caf\xc3\xa9/na\xc3\xafve.txt", "n\n");
            f.commit_all(repo, "names");
            f.write(repo, "with space.txt", "changed\n");
            f.write(repo, "caf\xc3\xa9/na\xc3\xafve.txt", "changed\n");
            f.write(repo, "we*ird[1].txt", "changed\n");
            return repo;
        } },
};

class SnapshotMatchesGit : public ::testing::TestWithParam<Scenario> { };

TEST_P(SnapshotMatchesGit, WholeAndSplitScans)
{
    GitFixture fixture;
    auto folder = GetParam().build(fixture);
    auto expected = reference_status(fixture, folder);
    auto project = open_folder(folder);
    for (const auto* scan : { &whole_scan, &split_scan }) {
        auto snapshot = repository_snapshot(project, *scan);
        ASSERT_TRUE(snapshot) << error_message(snapshot);
        ASSERT_TRUE(snapshot->has_value());
        EXPECT_EQ(as_reference(**snapshot), expected) << "snapshot:\n"
                                                      << describe(as_reference(**snapshot)) << "\ngit:\n"
                                                      << describe(expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SnapshotMatchesGit, ::testing::ValuesIn(scenarios), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

TEST(Snapshot, WritesRecordsInDeclaredOrder)
{
    GitStatus status { "main", std::nullopt, { { "a", "added", std::nullopt } }, { "main" }, "origin/main", 1, 2,
        "https://host/x" };
    EXPECT_EQ(dump_json(to_json(status)),
        R"({"branch":"main","head":null,"changes":[{"path":"a","staged":"added","unstaged":null}],)"
        R"("branches":["main"],"upstream":"origin/main","ahead":1,"behind":2,"remote":"https://host/x"})");
    EXPECT_EQ(dump_json(to_json(std::optional<GitStatus>())), "null");
}

TEST(Snapshot, FreshRepositoryNamesTheBranchHeadWillCreate)
{
    GitFixture fixture;
    auto repo = fixture.init("unborn");
    fixture.git(repo, { "symbolic-ref", "HEAD", "refs/heads/trunk" });
    fixture.write(repo, "x.txt", "x\n");
    auto snapshot = repository_snapshot(open_folder(repo));
    ASSERT_TRUE(snapshot && *snapshot) << error_message(snapshot);
    const GitStatus& status = **snapshot;
    EXPECT_EQ(status.branch, "trunk");
    EXPECT_EQ(status.head, std::nullopt);
    EXPECT_EQ(status.changes, (std::vector<GitFileChange> { { "x.txt", std::nullopt, "untracked" } }));
    EXPECT_TRUE(status.branches.empty());
    EXPECT_EQ(status.upstream, std::nullopt);
    EXPECT_EQ(status.remote, std::nullopt);
}

TEST(Snapshot, DetachedHeadHasNoUpstream)
{
    GitFixture fixture;
    auto repo = with_base_commit(fixture, "detached");
    std::string head = fixture.git(repo, { "rev-parse", "HEAD" });
    head.pop_back();
    fixture.git(repo, { "switch", "--quiet", "--detach" });
    auto snapshot = repository_snapshot(open_folder(repo));
    ASSERT_TRUE(snapshot && *snapshot) << error_message(snapshot);
    EXPECT_EQ((*snapshot)->branch, "Detached HEAD");
    EXPECT_EQ((*snapshot)->head, head);
    EXPECT_EQ((*snapshot)->upstream, std::nullopt);
}

TEST(Snapshot, FolderWithoutRepositoryGivesNone)
{
    GitFixture fixture;
    std::filesystem::create_directories(fixture / "plain");
    auto snapshot = repository_snapshot(open_folder(fixture / "plain"));
    ASSERT_TRUE(snapshot) << error_message(snapshot);
    EXPECT_FALSE(snapshot->has_value());
}

TEST(Snapshot, FolderBelowABareRepositoryGivesNone)
{
    GitFixture fixture;
    auto bare = fixture.init_bare("bare.git");
    std::filesystem::create_directories(bare / "below");
    auto snapshot = repository_snapshot(open_folder(bare / "below"));
    ASSERT_TRUE(snapshot) << error_message(snapshot);
    EXPECT_FALSE(snapshot->has_value());
}

TEST(Snapshot, RefusedRepositoriesGiveTheirMessages)
{
    GitFixture fixture;
    auto repo = with_base_commit(fixture, "outer");
    auto bare = fixture.init_bare("bare.git");
    auto elsewhere = fixture.init("elsewhere");
    std::filesystem::create_directories(fixture / "other-tree");
    fixture.git(elsewhere, { "config", "core.worktree", (fixture / "other-tree").string() });

    EXPECT_EQ(error_message(repository_snapshot(open_folder(repo / "src"))),
        "This folder is inside the Git repository at " + repo.string() + ". Add that folder as a project to use Git.");
    EXPECT_EQ(
        error_message(repository_snapshot(open_folder(bare))), "Open a working repository, not a bare Git repository.");
    EXPECT_EQ(error_message(repository_snapshot(open_folder(elsewhere))),
        "Git's working directory is outside the selected project.");
}

TEST(Snapshot, LinkedPathsAndWorktreesAreTheSameRepository)
{
    GitFixture fixture;
    auto repo = with_base_commit(fixture, "linked");
    std::filesystem::create_directory_symlink(repo, fixture / "link-to-repo");
    fixture.git(repo, { "worktree", "add", "--quiet", (fixture / "second-tree").string(), "-b", "second" });
    auto through_link = repository_snapshot(open_folder(fixture / "link-to-repo"));
    ASSERT_TRUE(through_link && *through_link) << error_message(through_link);
    EXPECT_EQ((*through_link)->branch, "main");
    auto worktree = repository_snapshot(open_folder(fixture / "second-tree"));
    ASSERT_TRUE(worktree && *worktree) << error_message(worktree);
    EXPECT_EQ((*worktree)->branch, "second");
}

TEST(Snapshot, CeilingOfFiveThousandChanges)
{
    GitFixture fixture;
    auto repo = fixture.init("many");
    for (int i = 0; i < 5000; ++i)
        fixture.write(repo, "node_modules/pkg" + std::to_string(i % 50) + "/f" + std::to_string(i), "");
    for (const auto* scan : { &whole_scan, &split_scan }) {
        auto exact = repository_snapshot(open_folder(repo), *scan);
        ASSERT_TRUE(exact && *exact) << error_message(exact);
        EXPECT_EQ((*exact)->changes.size(), 5000u);
    }
    fixture.write(repo, "one-more", "");
    for (const auto* scan : { &whole_scan, &split_scan })
        EXPECT_EQ(error_message(repository_snapshot(open_folder(repo), *scan)),
            "This repository has more than 5,000 changes. Add ignore rules or review it outside the app.");
}

TEST(Snapshot, RemoteUrlLosesItsUserInformation)
{
    struct Case {
        const char* url;
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        { "https://user:tok@host/x.git", "https://host/x.git" },
        { "https://user:pa/ss@host/x.git", "https://host/x.git" },
        { "git@github.com:owner/repo.git", "git@github.com:owner/repo.git" },
        { "ssh://git@host:22/repo.git", "ssh://host:22/repo.git" },
    };
    GitFixture fixture;
    auto repo = with_base_commit(fixture, "remote");
    auto project = open_folder(repo);
    auto none = repository_snapshot(project);
    ASSERT_TRUE(none && *none);
    EXPECT_EQ((*none)->remote, std::nullopt);
    for (const auto& c : cases) {
        fixture.run(repo, { "remote", "remove", "origin" });
        fixture.git(repo, { "remote", "add", "origin", c.url });
        auto snapshot = repository_snapshot(project);
        ASSERT_TRUE(snapshot && *snapshot) << error_message(snapshot);
        EXPECT_EQ((*snapshot)->remote, c.shown) << c.url;
    }
    // A remote with only a push URL counts as an empty URL.
    fixture.git(repo, { "remote", "remove", "origin" });
    fixture.git(repo, { "config", "remote.origin.pushurl", "https://host/push.git" });
    auto push_only = repository_snapshot(project);
    ASSERT_TRUE(push_only && *push_only);
    EXPECT_EQ((*push_only)->remote, "");
    // A URL that is not UTF-8 is none.
    fixture.git(repo, { "config", "remote.origin.url", "https://host/\xff.git" });
    auto not_utf8 = repository_snapshot(project);
    ASSERT_TRUE(not_utf8 && *not_utf8);
    EXPECT_EQ((*not_utf8)->remote, std::nullopt);
}

TEST(Snapshot, NonUtf8NamesNeitherFailTheSnapshotNorAppearInBranches)
{
    GitFixture fixture;
    auto repo = with_base_commit(fixture, "latin1");
    fixture.write(repo, "caf\xe9.txt", "latin-1 name\n");
    fixture.git(repo, { "update-ref", "refs/heads/b\xff", "HEAD" });
    for (const auto* scan : { &whole_scan, &split_scan }) {
        auto snapshot = repository_snapshot(open_folder(repo), *scan);
        ASSERT_TRUE(snapshot && *snapshot) << error_message(snapshot);
        EXPECT_EQ((*snapshot)->changes,
            (std::vector<GitFileChange> { { "caf\xef\xbf\xbd.txt", std::nullopt, "untracked" } }));
        EXPECT_EQ((*snapshot)->branches, std::vector<std::string> { "main" });
    }
}

TEST(Snapshot, UnreadableRepositoriesGiveTheReadError)
{
    GitFixture fixture;
    auto split = with_base_commit(fixture, "split-index");
    fixture.git(split, { "update-index", "--split-index" });
    EXPECT_EQ(error_message(repository_snapshot(open_folder(split))),
        "Git could not read this repository. Refresh changes or check the repository outside the app.");

    auto broken = with_base_commit(fixture, "broken-head");
    fixture.write(broken, ".git/refs/heads/main", "not a reference\n");
    EXPECT_EQ(error_message(repository_snapshot(open_folder(broken))),
        "Git could not read this repository. Refresh changes or check the repository outside the app.");
}

TEST(Snapshot, RepositoryOfAnotherUserIsAReadErrorNotNone)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs to give files away";
    GitFixture fixture;
    auto repo = with_base_commit(fixture, "foreign");
    for (auto& entry : std::filesystem::recursive_directory_iterator(repo))
        ::lchown(entry.path().c_str(), 65534, 65534);
    ::lchown(repo.c_str(), 65534, 65534);
    EXPECT_EQ(error_message(repository_snapshot(open_folder(repo))),
        "Git could not read this repository. Refresh changes or check the repository outside the app.");
    for (auto& entry : std::filesystem::recursive_directory_iterator(repo))
        ::lchown(entry.path().c_str(), 0, 0);
}

TEST(Snapshot, LeavesTheIndexUntouchedOnAStatDirtyTree)
{
    GitFixture fixture;
    auto repo = with_base_commit(fixture, "untouched");
    for (int i = 0; i < 200; ++i)
        fixture.write(repo, "many/f" + std::to_string(i), std::to_string(i));
    fixture.commit_all(repo, "many");
    sleep(1);
    for (int i = 0; i < 200; ++i)
        fixture.write(repo, "many/f" + std::to_string(i), std::to_string(i));
    struct stat before { };
    ::stat((repo / ".git/index").c_str(), &before);
    std::string content = lv::testing::read_file(repo / ".git/index");
    for (const auto* scan : { &whole_scan, &split_scan }) {
        auto snapshot = repository_snapshot(open_folder(repo), *scan);
        ASSERT_TRUE(snapshot && *snapshot) << error_message(snapshot);
        EXPECT_TRUE((*snapshot)->changes.empty());
    }
    struct stat after { };
    ::stat((repo / ".git/index").c_str(), &after);
    EXPECT_EQ(lv::testing::read_file(repo / ".git/index"), content);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_FALSE(std::filesystem::exists(repo / ".git/index.lock"));
}

TEST(Snapshot, ParallelSnapshotsOfOneRepositoryAgree)
{
    GitFixture fixture;
    auto repo = with_base_commit(fixture, "parallel");
    fixture.write(repo, "README.md", "changed\n");
    fixture.write(repo, "new/file.txt", "new\n");
    auto expected = repository_snapshot(open_folder(repo));
    ASSERT_TRUE(expected && *expected);
    std::vector<std::optional<GitStatus>> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            auto snapshot = repository_snapshot(open_folder(repo), i % 2 ? split_scan : whole_scan);
            if (snapshot) results[i] = std::move(*snapshot);
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, *expected);
}

} // namespace
} // namespace lv::git
