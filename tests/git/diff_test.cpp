// File diffs compared byte for byte with git's own patch output.

#include "git/diff.hpp"
#include "git_test_support.hpp"

#include <git2.h>
#include <gtest/gtest.h>

namespace lv::git {
namespace {

using lv::testing::GitFixture;
using testing::error_message;
using testing::open_folder;

std::string git_diff(const GitFixture& f, const std::filesystem::path& repo, const std::string& path, DiffSide side)
{
    std::vector<std::string> args
        = { "-c", "core.abbrev=7", "--literal-pathspecs", "diff", "--no-color", "--no-ext-diff" };
    if (side == DiffSide::Staged) args.push_back("--cached");
    args.push_back("--");
    args.push_back(path);
    return f.git(repo, args);
}

DiffText diff_of(const std::filesystem::path& repo, std::string_view path, DiffSide side)
{
    auto diff = diff_file(open_folder(repo), path, side);
    EXPECT_TRUE(diff) << error_message(diff);
    return diff.value_or(DiffText { "<error>", false });
}

std::filesystem::path base_repository(const GitFixture& f)
{
    auto repo = f.init("repo");
    std::string lines;
    for (int i = 1; i <= 30; ++i)
        lines += "line " + std::to_string(i) + "\n";
    f.write(repo, "text.txt", lines);
    f.write(repo, "gone.txt", "one\ntwo\n");
    f.write(repo, "we*ird", "star\n");
    f.write(repo, "weXird", "plain\n");
    f.write(repo, "no-newline.txt", "end");
    f.commit_all(repo, "base");
    return repo;
}

TEST(Diff, MatchesGitForModificationsDeletionsAndNewFiles)
{
    GitFixture f;
    auto repo = base_repository(f);
    std::string lines = lv::testing::read_file(repo / "text.txt");
    lines.replace(lines.find("line 3\n"), 7, "line three\n");
    lines += "line 31\n";
    f.write(repo, "text.txt", lines);
    f.git(repo, { "add", "text.txt" });
    lines.replace(lines.find("line 20\n"), 8, "");
    f.write(repo, "text.txt", lines);
    f.git(repo, { "rm", "--quiet", "gone.txt" });
    f.write(repo, "we*ird", "star changed\n");
    f.write(repo, "weXird", "plain changed\n");
    f.write(repo, "no-newline.txt", "end\nmore");
    f.write(repo, "staged-new.txt", "fresh\n");
    f.git(repo, { "add", "staged-new.txt" });

    struct Case {
        const char* path;
        DiffSide side;
    };
    const Case cases[] = {
        { "text.txt", DiffSide::Staged },
        { "text.txt", DiffSide::Unstaged },
        { "gone.txt", DiffSide::Staged },
        { "gone.txt", DiffSide::Unstaged },
        { "we*ird", DiffSide::Unstaged },
        { "no-newline.txt", DiffSide::Unstaged },
        { "staged-new.txt", DiffSide::Staged },
        { "staged-new.txt", DiffSide::Unstaged },
    };
    for (const auto& c : cases) {
        auto diff = diff_of(repo, c.path, c.side);
        EXPECT_EQ(diff.text, git_diff(f, repo, c.path, c.side)) << c.path;
        EXPECT_FALSE(diff.truncated);
    }
    // The wildcard name diffs only itself.
    EXPECT_EQ(diff_of(repo, "we*ird", DiffSide::Unstaged).text.find("weXird"), std::string::npos);
    EXPECT_EQ(diff_of(repo, "text.txt", DiffSide::Unstaged).text.find("gone"), std::string::npos);
}

TEST(Diff, UntrackedFileIsAllAddedOnTheUnstagedSideOnly)
{
    GitFixture f;
    auto repo = base_repository(f);
    f.write(repo, "dir/untracked.txt", "a\nb\n");
    auto unstaged = diff_of(repo, "dir/untracked.txt", DiffSide::Unstaged);
    EXPECT_EQ(diff_of(repo, "dir/untracked.txt", DiffSide::Staged).text, "");
    // git shows an untracked file's patch once it is marked as intended to be added.
    f.git(repo, { "add", "--intent-to-add", "dir/untracked.txt" });
    EXPECT_EQ(unstaged.text, git_diff(f, repo, "dir/untracked.txt", DiffSide::Unstaged));
}

TEST(Diff, UnbornRepositoryComparesWithTheEmptyTree)
{
    GitFixture f;
    auto repo = f.init("unborn");
    f.write(repo, "first.txt", "first\nfile\n");
    f.git(repo, { "add", "first.txt" });
    auto staged = diff_of(repo, "first.txt", DiffSide::Staged);
    EXPECT_EQ(staged.text, git_diff(f, repo, "first.txt", DiffSide::Staged));
    EXPECT_NE(staged.text.find("+first\n+file\n"), std::string::npos);
    EXPECT_EQ(diff_of(repo, "first.txt", DiffSide::Unstaged).text, "");
}

TEST(Diff, NothingOnTheRequestedSideIsEmpty)
{
    GitFixture f;
    auto repo = base_repository(f);
    f.write(repo, "text.txt", "changed\n");
    EXPECT_EQ(diff_of(repo, "text.txt", DiffSide::Staged), (DiffText { "", false }));
    EXPECT_EQ(diff_of(repo, "gone.txt", DiffSide::Unstaged), (DiffText { "", false }));
}

TEST(Diff, LargeFilesAreBinary)
{
    GitFixture f;
    auto repo = base_repository(f);
    f.write(repo, "big.txt", std::string(binary_threshold_bytes, 'a') + "\n");
    f.commit_all(repo, "big");
    f.write(repo, "big.txt", std::string(binary_threshold_bytes, 'b') + "\n");
    auto diff = diff_of(repo, "big.txt", DiffSide::Unstaged);
    EXPECT_NE(diff.text.find("Binary files a/big.txt and b/big.txt differ\n"), std::string::npos) << diff.text;
    EXPECT_EQ(diff.text.find("+bbbb"), std::string::npos);
}

TEST(Diff, CeilingKeepsWholeLines)
{
    GitFixture f;
    auto repo = f.init("ceiling");
    f.write(repo, "big.txt", "start\n");
    f.commit_all(repo, "base");
    std::string content = "start\n";
    for (int i = 0; i < 3000; ++i)
        content += "line number " + std::to_string(i) + " of the long file, padded to some length\n";
    f.write(repo, "big.txt", content + "last\n");
    std::size_t size = git_diff(f, repo, "big.txt", DiffSide::Unstaged).size();
    ASSERT_LT(size, max_diff_bytes);
    // Padding the last line changes only that line's length.
    std::string exact = content + std::string(max_diff_bytes - size, 'x') + "last\n";
    f.write(repo, "big.txt", exact);
    std::string expected = git_diff(f, repo, "big.txt", DiffSide::Unstaged);
    ASSERT_EQ(expected.size(), max_diff_bytes);
    auto whole = diff_of(repo, "big.txt", DiffSide::Unstaged);
    EXPECT_FALSE(whole.truncated);
    EXPECT_EQ(whole.text, expected);

    f.write(repo, "big.txt", content + std::string(max_diff_bytes - size + 1, 'x') + "last\n");
    std::string longer = git_diff(f, repo, "big.txt", DiffSide::Unstaged);
    ASSERT_EQ(longer.size(), max_diff_bytes + 1);
    auto cut = diff_of(repo, "big.txt", DiffSide::Unstaged);
    EXPECT_TRUE(cut.truncated);
    ASSERT_FALSE(cut.text.empty());
    EXPECT_EQ(cut.text.back(), '\n');
    EXPECT_TRUE(longer.starts_with(cut.text));
    // The next line of git's output did not fit.
    std::size_t next_end = longer.find('\n', cut.text.size());
    EXPECT_GT(next_end + 1, max_diff_bytes);
}

TEST(Diff, AppendDiffLinePrefixesAndStopsBeforeTheCeiling)
{
    std::string buffer;
    bool truncated = false;
    EXPECT_TRUE(append_diff_line(buffer, truncated, GIT_DIFF_LINE_FILE_HDR, "diff --git a/x b/x\n"));
    EXPECT_TRUE(append_diff_line(buffer, truncated, GIT_DIFF_LINE_HUNK_HDR, "@@ -1 +1 @@\n"));
    EXPECT_TRUE(append_diff_line(buffer, truncated, GIT_DIFF_LINE_DELETION, "old\n"));
    EXPECT_TRUE(append_diff_line(buffer, truncated, GIT_DIFF_LINE_ADDITION, "new"));
    EXPECT_TRUE(append_diff_line(buffer, truncated, GIT_DIFF_LINE_ADD_EOFNL, "\n\\ No newline at end of file\n"));
    EXPECT_TRUE(append_diff_line(buffer, truncated, GIT_DIFF_LINE_CONTEXT, "same\n"));
    EXPECT_EQ(buffer, "diff --git a/x b/x\n@@ -1 +1 @@\n-old\n+new\n\\ No newline at end of file\n same\n");
    EXPECT_FALSE(truncated);

    buffer.assign(max_diff_bytes - 4, 'a');
    EXPECT_TRUE(append_diff_line(buffer, truncated, GIT_DIFF_LINE_CONTEXT, "ab\n"));
    EXPECT_EQ(buffer.size(), max_diff_bytes);
    EXPECT_FALSE(append_diff_line(buffer, truncated, GIT_DIFF_LINE_HUNK_HDR, "x"));
    EXPECT_TRUE(truncated);
    EXPECT_EQ(buffer.size(), max_diff_bytes);
}

TEST(Diff, RefusalsAndUnreadableText)
{
    GitFixture f;
    auto repo = base_repository(f);
    f.write(repo, "latin1.txt", "caf\xe9\n");
    f.commit_all(repo, "latin1");
    f.write(repo, "latin1.txt", "na\xefve\n");
    std::filesystem::create_directory_symlink(repo, repo / "loop");

    EXPECT_EQ(error_message(diff_file(open_folder(repo), "latin1.txt", DiffSide::Unstaged)),
        "This diff contains non-UTF-8 text. Review this file outside the app.");
    EXPECT_EQ(error_message(diff_file(open_folder(repo), ".git/config", DiffSide::Unstaged)),
        "Choose a changed file inside the project.");
    EXPECT_EQ(error_message(diff_file(open_folder(repo), "loop/text.txt", DiffSide::Unstaged)),
        "Linked files and folders cannot be read in Git review.");

    std::filesystem::create_directories(f / "plain");
    EXPECT_EQ(error_message(diff_file(open_folder(f / "plain"), "x", DiffSide::Staged)),
        "This folder is not a Git repository yet. Initialize Git first.");

    f.write(repo, ".git/refs/heads/main", "not a reference\n");
    for (auto side : { DiffSide::Staged, DiffSide::Unstaged })
        EXPECT_EQ(error_message(diff_file(open_folder(repo), "text.txt", side)),
            "Git could not read this repository. Refresh changes or check the repository outside the app.");
}

TEST(Diff, ChangesNothingOnDisk)
{
    GitFixture f;
    auto repo = base_repository(f);
    f.write(repo, "text.txt", "changed\n");
    std::string status = f.git(repo, { "status", "--porcelain=v2" });
    std::string index = lv::testing::read_file(repo / ".git/index");
    diff_of(repo, "text.txt", DiffSide::Staged);
    diff_of(repo, "text.txt", DiffSide::Unstaged);
    EXPECT_EQ(lv::testing::read_file(repo / ".git/index"), index);
    EXPECT_EQ(f.git(repo, { "status", "--porcelain=v2" }), status);
    EXPECT_EQ(lv::testing::read_file(repo / "text.txt"), "changed\n");
}

TEST(Diff, WritesItsRecordInOrder)
{
    EXPECT_EQ(dump_json(to_json(DiffText { "x", true })), R"({"text":"x","truncated":true})");
}

} // namespace
} // namespace lv::git
