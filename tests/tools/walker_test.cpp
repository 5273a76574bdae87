/*
 * Checks which files a project walk yields, using real trees compared with git, ripgrep or
 * handwritten lists. The walk helper and split_lines both return sorted lists, so the order in
 * which folders are read does not affect a comparison. WalkerFixture builds one rich tree that
 * make_repository can turn into a git repository; the plain Walker tests build small projects of
 * their own. Later tests change the tree while a walk is running, or start the probe program to
 * walk with few descriptors.
 */
#include "agent/tools/file_tools.hpp"
#include "agent/tools/project_walker.hpp"
#include "tool_fixture.hpp"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

namespace lv::agent::tools {
namespace {

using testing::ScopedEnv;
using testing::ToolProject;

// Returns the sorted relative paths below `start`. A failed open is recorded as a test failure and
// gives an empty list, because an ASSERT cannot be used in a function that returns a value.
std::vector<std::string> walk(const workspace::OpenProject& project, std::string_view start = "")
{
    std::vector<std::string> out;
    auto walker = ProjectWalker::open(project, start);
    EXPECT_TRUE(walker) << (walker ? "" : walker.error().diagnostic());
    if (!walker) return out;
    walker->walk([&](const WalkedFile& file) {
        out.emplace_back(file.relative_path);
        return true;
    });
    std::sort(out.begin(), out.end());
    return out;
}

// Sorts by bytes as walk() does, so tool or shell output can be compared directly with a walk.
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
}

// A tree exercising every rule: nested files, negations, folder-only patterns, anchors, hidden
// entries, links, special files and a folder named like git's in another case.
class WalkerFixture : public ::testing::Test {
protected:
    // p has already opened its project when this runs, so the home folder, the ignore files and
    // any .git folder count only if they are looked up after opening.
    void SetUp() override
    {
        home.emplace("HOME", (p.temp / "home").string());
        // With XDG_CONFIG_HOME gone, git's default global ignore file is $HOME/.config/git/ignore,
        // which is written just below.
        xdg.emplace("XDG_CONFIG_HOME", "");
        ::unsetenv("XDG_CONFIG_HOME");
        std::filesystem::create_directories(p.temp / "home/.config/git");
        p.temp.write("home/.config/git/ignore", "global-ignored.txt\n");
        // Above the project: applies only while the project is in no repository of its own.
        p.temp.write(".gitignore", "above-ignored.txt\n");

        p.write(".gitignore", "*.log\n!keep.log\nbuild/\n/rooted.txt\ndocs/*.tmp\nnode_modules\n");
        // A deeper file outranks the root one: sub/important.log comes back, while sub/x.log still
        // falls to *.log.
        p.write("sub/.gitignore", "local.txt\n!important.log\n");
        // A pattern without a slash matches at every depth, so sub/secret.txt goes as well as
        // secret.txt.
        p.write(".ignore", "secret.txt\n!reincluded.log\n");
        p.write("sub/deeper/.ignore", "*.md\n");
        for (auto file : { "a.txt", "app.log", "keep.log", "reincluded.log", "rooted.txt", "sub/rooted.txt",
                 "sub/local.txt", "sub/important.log", "sub/x.log", "sub/deeper/readme.md", "sub/deeper/code.c",
                 "build/out.o", "src/build", "docs/a.tmp", "docs/sub/b.tmp", "docs/a.md", "node_modules/m/index.js",
                 "secret.txt", "sub/secret.txt", ".env", ".hidden/h.txt", ".GIT/config", "global-ignored.txt",
                 "above-ignored.txt", "excluded.txt", "sp ace.txt", "src/main.rs", "src/lib/util.rs" })
            p.write(file, "content\n");
        p.link("etc-link", "/etc");
        p.link("passwd-link", "/etc/passwd");
        p.link("file-link.txt", p.at("a.txt"));
        // Opening a fifo for reading normally blocks until a writer appears, so a walker that
        // tried it would hang.
        ASSERT_EQ(::mkfifo(p.at("fifo").c_str(), 0600), 0);
    }

    // Tests that skip this call see the same tree outside a repository, where the exclude file is
    // absent and the .gitignore above the project applies.
    void make_repository()
    {
        p.git_init();
        p.write(".git/info/exclude", "excluded.txt\n");
    }

    // Members are destroyed in reverse order, so the folder that HOME points to outlasts both
    // environment overrides.
    ToolProject p;
    std::optional<ScopedEnv> home;
    std::optional<ScopedEnv> xdg;
};

TEST_F(WalkerFixture, InsideARepositoryMatchesGitPlusTheIgnoreFiles)
{
    make_repository();
    // Two committed files make the list cover tracked paths (--cached) as well as untracked ones
    // (--others). --exclude-standard applies the .gitignore files, .git/info/exclude and the
    // global ignore file.
    p.run("git add a.txt src/main.rs && git commit -qm first");
    auto git = split_lines(p.run("git ls-files --cached --others --exclude-standard"));
    // git lists links as files; the walker never produces them.
    std::erase_if(git, [](const std::string& path) { return path.ends_with("-link") || path == "file-link.txt"; });
    // .ignore files come on top: secret.txt (both), and *.md below sub/deeper go; reincluded.log comes back.
    std::erase_if(git, [](const std::string& path) {
        return path == "secret.txt" || path == "sub/secret.txt" || path == "sub/deeper/readme.md";
    });
    git.push_back("reincluded.log");
    // The appended path breaks the sorted order that the vector comparison needs.
    std::sort(git.begin(), git.end());
    EXPECT_EQ(walk(*p.project), git);
    // find_files sees the same set.
    auto found = find_files_tool({ "**" }, *p.project);
    EXPECT_EQ(split_lines(found.content), git);
    // Rules of the folders above the repository do not count inside it.
    auto ours = walk(*p.project);
    EXPECT_TRUE(std::binary_search(ours.begin(), ours.end(), "above-ignored.txt"));
    // excluded.txt falls to .git/info/exclude, and global-ignored.txt to the ignore file under the
    // temporary HOME.
    EXPECT_FALSE(std::binary_search(ours.begin(), ours.end(), "excluded.txt"));
    EXPECT_FALSE(std::binary_search(ours.begin(), ours.end(), "global-ignored.txt"));
}

TEST_F(WalkerFixture, OutsideARepositoryMatchesRipgrep)
{
    // Without a repository, .gitignore files still apply, those of the folders above included.
    p.write("excluded.txt", "no exclude file now\n");
    // --hidden lists entries such as .env that rg skips by default, and --no-require-git makes it
    // honour .gitignore files without a repository.
    auto rg = split_lines(p.run("rg --files --hidden --no-require-git --no-follow --no-messages ."));
    // Given `.` as its path, rg may print ./a.txt where the walker gives a.txt.
    for (auto& path : rg)
        if (path.starts_with("./")) path.erase(0, 2);
    std::erase_if(rg, [](const std::string& path) { return path.starts_with(".git/"); });
    std::sort(rg.begin(), rg.end());
    auto ours = walk(*p.project);
    EXPECT_EQ(ours, rg);
    EXPECT_FALSE(std::binary_search(ours.begin(), ours.end(), "above-ignored.txt"));
    EXPECT_FALSE(std::binary_search(ours.begin(), ours.end(), "global-ignored.txt"));
    EXPECT_TRUE(std::binary_search(ours.begin(), ours.end(), ".env"));
    EXPECT_TRUE(std::binary_search(ours.begin(), ours.end(), ".GIT/config"));
    EXPECT_TRUE(std::binary_search(ours.begin(), ours.end(), "src/build")); // build/ names folders only
}

TEST_F(WalkerFixture, ASubfolderWalkKeepsTheRulesAboveIt)
{
    make_repository();
    // Paths stay relative to the project, not to the start folder. The root rules still remove
    // sub/x.log (*.log) and sub/secret.txt (.ignore), sub/.gitignore removes sub/local.txt, and
    // sub/deeper/.ignore removes readme.md.
    EXPECT_EQ(walk(*p.project, "sub"),
        (std::vector<std::string> {
            "sub/.gitignore", "sub/deeper/.ignore", "sub/deeper/code.c", "sub/important.log", "sub/rooted.txt" }));
}

TEST_F(WalkerFixture, ConfiguredExcludesFileWinsOverTheDefault)
{
    make_repository();
    // The tilde resolves to the temporary HOME. The configured file replaces the default one
    // instead of adding to it, so global-ignored.txt is listed again.
    p.temp.write("home/.gitconfig", "[core]\n\texcludesFile = ~/my-excludes\n");
    p.temp.write("home/my-excludes", "sp ace.txt\n");
    auto ours = walk(*p.project);
    EXPECT_FALSE(std::binary_search(ours.begin(), ours.end(), "sp ace.txt"));
    EXPECT_TRUE(std::binary_search(ours.begin(), ours.end(), "global-ignored.txt"));
}

TEST(Walker, ExcludeFileOfAWorktreeComesFromTheCommonFolder)
{
    ToolProject main;
    main.git_init();
    main.write("tracked.txt", "x\n");
    // ../wt lands beside the project but still inside the temp folder, where main.temp can reach
    // it.
    main.run("git add . && git commit -qm c && git worktree add -q ../wt 2>/dev/null");
    // A linked worktree has no info/exclude of its own: git reads the one in the main repository's
    // .git folder, so a rule written here must hide a file in wt.
    main.write(".git/info/exclude", "wt-excluded.txt\n");
    main.temp.write("wt/wt-excluded.txt", "x\n");
    main.temp.write("wt/kept.txt", "x\n");
    auto opened = workspace::open_project_folder((main.temp / "wt").string());
    ASSERT_TRUE(opened);
    // The worktree's .git, which is a file and not a folder, must not be listed either.
    EXPECT_EQ(walk(*opened), (std::vector<std::string> { "kept.txt", "tracked.txt" }));
}

TEST(Walker, IgnoredFolderCannotBeReincluded)
{
    ToolProject p;
    // As in git, a file cannot come back while its parent folder is excluded: logs/ is not
    // entered, so the negation after it has no effect.
    p.write(".gitignore", "logs/\n!logs/keep.txt\n");
    p.write("logs/keep.txt", "x");
    p.write("other.txt", "x");
    EXPECT_EQ(walk(*p.project), (std::vector<std::string> { ".gitignore", "other.txt" }));
}

TEST(Walker, NeverLeavesTheProjectThroughLinksOrHangsOnSpecialFiles)
{
    ToolProject p;
    // Resembles a line of /etc/passwd, so the search has exactly one proper hit, and following
    // either link would add others.
    p.write("inside.txt", "root:x:0:0\n");
    p.link("etc", "/etc");
    p.link("passwd", "/etc/passwd");
    ASSERT_EQ(::mkfifo(p.at("pipe").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string socket_path = p.at("sock").string();
    // The struct starts zeroed and the copy stops one byte short, so the path stays terminated.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto found = search_files_tool({ "root", "", std::nullopt, false }, *p.project);
    EXPECT_EQ(found, tool_success("inside.txt:1: root:x:0:0"));
    EXPECT_EQ(find_files_tool({ "**" }, *p.project), tool_success("inside.txt"));
    ::close(sock);
}

TEST(Walker, SwappingAFolderForALinkNeverLeaksOutside)
{
    ToolProject p;
    // The file shares its name with /etc/passwd, so a walker that reopened src by its path during
    // a swap would read the system file.
    p.write("src/passwd", "inside only\n");
    std::atomic<bool> done = false;
    std::thread swapper([&] {
        auto folder = p.at("src");
        auto parked = p.at("parked");
        while (!done) {
            std::error_code ignored;
            std::filesystem::rename(folder, parked, ignored);
            ::symlink("/etc", folder.c_str());
            std::this_thread::yield();
            // This removes the link itself, not /etc, and frees the name so that the real folder
            // can move back.
            std::filesystem::remove(folder, ignored);
            std::filesystem::rename(parked, folder, ignored);
        }
    });
    for (int round = 0; round < 50; ++round) {
        auto output = search_files_tool({ "root|daemon|nobody", "", std::nullopt, false }, *p.project);
        // The project's own text holds none of the searched words, so a hit could only come from
        // outside.
        ASSERT_EQ(output.content.find("root"), std::string::npos) << output.content;
        ASSERT_EQ(output.content.find("daemon"), std::string::npos) << output.content;
    }
    // The swapper loop has no other end, so the flag must be set before the join.
    done = true;
    swapper.join();
}

TEST(Walker, NestedFoldersAreEnteredInFileSystemOrderWithoutDepthLimit)
{
    ToolProject p;
    std::string deep;
    // Builds d0/d1/.../d59/, sixty levels with a single file at the bottom.
    for (int i = 0; i < 60; ++i)
        deep += "d" + std::to_string(i) + "/";
    p.write(deep + "bottom.txt", "x");
    EXPECT_EQ(walk(*p.project), (std::vector<std::string> { deep + "bottom.txt" }));
}

TEST(Walker, FoldersSetAsideOnTheWayDownAreAllWalkedOnTheWayBack)
{
    // Deeper than the open folders a walk holds: every level has a file and a side folder.
    ToolProject p;
    std::vector<std::string> expected;
    std::string level;
    // Forty levels with three files each give 120 paths; the second level has next/f.txt,
    // next/side/s.txt and next/side/more/m.txt.
    for (int i = 0; i < 40; ++i) {
        for (auto name : { "f.txt", "side/s.txt", "side/more/m.txt" }) {
            expected.push_back(level + name);
            p.write(expected.back(), "x");
        }
        level += "next/";
    }
    std::sort(expected.begin(), expected.end());
    // Uses ProjectWalker directly, because the walk() helper hides both the folder handle and
    // incomplete().
    auto walker = ProjectWalker::open(*p.project, "");
    ASSERT_TRUE(walker);
    std::vector<std::string> found;
    walker->walk([&](const WalkedFile& file) {
        found.emplace_back(file.relative_path);
        // The handle given is the file's own folder.
        EXPECT_TRUE(read_regular_file(file.folder_fd, std::string(file.name), 10)) << file.relative_path;
        return true;
    });
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    // Coming back to folders that were set aside must not count as a failure to read them.
    EXPECT_FALSE(walker->incomplete());
}

TEST(Walker, AFolderSetAsideAndReplacedByALinkIsNotReenteredAndTheWalkSaysItIsIncomplete)
{
    ToolProject p;
    std::string chain;
    for (int i = 0; i < 30; ++i)
        chain += "d/";
    p.write("a/" + chain + "bottom.txt", "x");
    // Whether these are met before or after the descent into d depends on directory order, so no
    // expectation names them.
    for (auto name : { "a/late1.txt", "a/late2.txt", "a/late3.txt" })
        p.write(name, "x");
    auto walker = ProjectWalker::open(*p.project, "");
    ASSERT_TRUE(walker);
    std::vector<std::string> found;
    walker->walk([&](const WalkedFile& file) {
        found.emplace_back(file.relative_path);
        if (file.name == "bottom.txt") {
            // Moved away, and a link to it put in its place: the same folder, but only through a link.
            std::filesystem::rename(p.at("a"), p.at("b"));
            p.link("a", p.at("b"));
        }
        return true;
    });
    EXPECT_TRUE(walker->incomplete());
    // The set drops duplicates, so equal sizes mean that no path was reported twice.
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()).size(), found.size());
    EXPECT_NE(std::find(found.begin(), found.end(), "a/" + chain + "bottom.txt"), found.end());
}

TEST(Walker, AChainDeeperThanTheDescriptorLimitFindsItsFileOrSaysTheResultIsIncomplete)
{
    ToolProject p;
    std::string folder;
    // Leaves out a trailing slash, since this text is also passed to the probe as the folder to
    // list.
    for (int i = 0; i < 300; ++i)
        folder += i ? "/d" : "d";
    const std::string file = folder + "/bottom.txt";
    p.write(file, "needle\n");
    const std::string note = "\n[Some folders could not be read, so this result may be incomplete.]";
    // With descriptors for the walk's own bound, and with too few even for that.
    for (int spare : { 40, 4 }) {
        // The descriptor limit applies to a whole process, so the probe lowers it in its own and
        // leaves the test program alone.
        std::string out = testing::shell_output(p.root(),
            std::string(TOOLS_WALK_PROBE) + " '" + p.root().string() + "' " + std::to_string(spare) + " " + folder);
        std::istringstream lines(out);
        std::vector<Json> outputs;
        for (std::string line; std::getline(lines, line);)
            outputs.push_back(parse_json(line).value_or(Json()));
        // The probe prints find, search and list in that order. If it exits early there are fewer
        // lines, and this stops the indexing below.
        ASSERT_EQ(outputs.size(), 3u) << out;
        auto& find = outputs[0]["content"];
        auto& search = outputs[1]["content"];
        if (spare == 40) {
            EXPECT_EQ(find, file);
            EXPECT_EQ(search, file + ":1: needle");
        } else {
            // With 4 spare descriptors, finding the file and giving up are both accepted, but an
            // empty result without the note is not.
            EXPECT_TRUE(find == file || find == "No files match." + note) << find;
            EXPECT_TRUE(search == file + ":1: needle" || search == "No matches." + note) << search;
        }
        // Listing the deep folder directly has to work in both rounds, even where the walk may
        // fall short.
        EXPECT_EQ(outputs[2]["content"], file);
    }
}

} // namespace
} // namespace lv::agent::tools
