/*
 * Checks the path rules, the link-refusing walk below the project folder, and the opening of that
 * folder. A path is first judged as text and split into components, then followed on disk, so the
 * tests go from pure string cases to real trees built by the fixture. The strict functions, which
 * read or resolve, must find each component, while the Git link check passes when one is missing.
 * Links are refused below the project folder but accepted in the path that opens it. Failures are
 * compared by user message, or by error kind where the message says too little.
 */
#include "project_fixture.hpp"
#include "workspace/project_paths.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::testing {
namespace {

using workspace::check_git_path_links;
using workspace::open_project_folder;
using workspace::project_path_components;
using workspace::read_text_file;
using workspace::resolve_project_file;
using workspace::resolve_project_folder;
using workspace::validate_project_path;

const std::string outside_message = "Choose a file or folder inside the open project.";
// The refusal depends on the caller: reading and resolving give the editor text,
// check_git_path_links the Git text. The walk tests need both to tell which function refused.
const std::string editor_link = "Linked files and folders cannot be opened in this editor.";
const std::string git_link = "Linked files and folders cannot be read in Git review.";

struct PathCase {
    std::string path;
    bool accepted;
};

TEST(ProjectPathRules, AcceptsPlainRelativePathsOnly)
{
    // The length limit counts bytes with separators: 2048 + 1 + 2047 = 4096 passes, 2048 + 1 +
    // 2048 = 4097 does not. A dot component is accepted after the first name but refused at the
    // front. Some literals are split because a following "b" would be read as another hex digit of
    // the escape, and the NUL case passes its length because the text would otherwise end at the
    // NUL.
    const PathCase cases[] = {
        { "", true }, { "a", true }, { "src/main.rs", true }, { "a//b", true }, { "a/./b", true }, { "a/", true },
        { "a/.", true }, { "...", true }, { ".env", true }, { "a/.hidden/b", true }, { "caf\xc3\xa9", true },
        { "non\xc2\xa0"
          "break",
            true }, // U+00A0 is no control character
        { std::string(4096, 'x'), true }, { std::string(4097, 'x'), false },
        { std::string(2048, 'a') + "/" + std::string(2047, 'b'), true },
        { std::string(2048, 'a') + "/" + std::string(2048, 'b'), false }, { "a\\b", false }, { "c:x", false },
        { "C:\\x", false }, { "file.txt:stream", false }, { "a/../b", false }, { "../a", false }, { "a/..", false },
        { "..", false }, { "/a", false }, { "/", false }, { "//server/share", false }, { "./a", false }, { ".", false },
        { "./", false }, { "a\tb", false }, { "a\nb", false }, { std::string("a\0b", 3), false }, { "a\x1f", false },
        { "a\x7f", false }, { "a\xc2\x80", false }, // U+0080
        { "a\xc2\x85"
          "b",
            false }, // U+0085
        { "a\xc2\x9f", false }, // U+009F
        { "bad\xff", false }, // not UTF-8
        { "\xc0\xaf", false }, // overlong "/"
    };
    for (const auto& c : cases) {
        auto result = validate_project_path(c.path);
        // Only the first 40 bytes are printed, which keeps the 4 KB cases from flooding a failure
        // report.
        EXPECT_EQ(result.has_value(), c.accepted) << "path: " << c.path.substr(0, 40);
        if (!result) {
            EXPECT_EQ(result.error().message(), outside_message);
            EXPECT_TRUE(result.error().is(AppError::Kind::Validation));
        }
    }
}

TEST(ProjectPathRules, DropsEmptyAndInnerDotComponents)
{
    using V = std::vector<std::string>;
    // No components at all is a valid result: it stands for the project folder itself, as the walk
    // tests below rely on.
    EXPECT_EQ(*project_path_components(""), V {});
    EXPECT_EQ(*project_path_components("a//b"), (V { "a", "b" }));
    EXPECT_EQ(*project_path_components("a/./b"), (V { "a", "b" }));
    EXPECT_EQ(*project_path_components("a/"), (V { "a" }));
    EXPECT_EQ(*project_path_components("a/b/."), (V { "a", "b" }));
}

class ProjectWalk : public ProjectFixture { };

TEST_F(ProjectWalk, EmptyPathIsTheProjectFolder)
{
    EXPECT_TRUE(resolve_project_file(project, ""));
    // The resolved text must equal the stored project path exactly, with no separator added for
    // the empty remainder.
    EXPECT_EQ(*resolve_project_folder(project, ""), project.path);
    EXPECT_TRUE(check_git_path_links(project, ""));
}

TEST_F(ProjectWalk, RefusesALinkAtEveryPositionOfThePath)
{
    // a/b/c.txt, and for each position a twin tree where that component is a link to the real one.
    write("a/b/c.txt", "real");
    // One link each as first, middle and last component. Link targets are relative to the folder
    // holding the link, so all three paths lead to the same c.txt, and a walk that followed links
    // would succeed and return "real".
    const std::string positions[] = { "la/b/c.txt", "a/lb/c.txt", "a/b/lc.txt" };
    link("la", "a");
    link("a/lb", "b");
    link("a/b/lc.txt", "c.txt");
    // Proves that the real file is readable, so the refusals below can only come from the links.
    ASSERT_EQ(*read_text_file(project, "a/b/c.txt"),
        (workspace::FileContent { "a/b/c.txt", "real", workspace::content_revision("real"), std::nullopt }));
    for (const auto& path : positions) {
        EXPECT_EQ(outcome(read_text_file(project, path)), editor_link) << path;
        EXPECT_EQ(outcome(resolve_project_file(project, path)), editor_link) << path;
        EXPECT_EQ(outcome(check_git_path_links(project, path)), git_link) << path;
    }
    // A link pointing back inside, one pointing outside and a dangling one are all links.
    link("sub/in", "../a");
    // This link points at the parent of the project, so out/project/a/b/c.txt leaves the project
    // and comes back to a real file inside it. Ending up inside must not make the path acceptable.
    link("out", outside());
    link("dangling", "nope");
    // The dangling link is tried both as the last component and as a folder. Either way the link
    // message is expected, not a file system error, so the link has to be noticed without relying
    // on its target.
    for (const char* path : { "sub/in/b/c.txt", "out/project/a/b/c.txt", "dangling", "dangling/x" }) {
        EXPECT_EQ(outcome(read_text_file(project, path)), editor_link) << path;
        EXPECT_EQ(outcome(check_git_path_links(project, path)), git_link) << path;
    }
    // For a folder, a link as the last component is refused too, although its target is a real
    // folder.
    EXPECT_EQ(outcome(resolve_project_folder(project, "la")), editor_link);
    EXPECT_EQ(outcome(resolve_project_folder(project, "a/lb")), editor_link);
}

TEST_F(ProjectWalk, MissingComponentsFailTheStrictWalkButEndTheLenientOne)
{
    write("f.txt", "x");
    folder("src");
    // Covers a missing last name, a missing folder, a missing name in an existing folder, and a
    // regular file used as a folder. The lenient check accepts them because no link was met before
    // the walk had to stop.
    for (const char* path : { "missing.txt", "missing/x", "src/missing.rs", "f.txt/x" }) {
        auto strict = resolve_project_file(project, path);
        ASSERT_FALSE(strict) << path;
        EXPECT_TRUE(strict.error().is(AppError::Kind::FileSystem)) << path;
        EXPECT_TRUE(check_git_path_links(project, path)) << path;
    }
    // Lenient about missing entries only: the path rules still apply.
    EXPECT_EQ(outcome(check_git_path_links(project, "../x")), outside_message);
}

TEST_F(ProjectWalk, LongestValidPathReachesTheFileSystemAsOneTooLongName)
{
    // 4096 bytes pass the path rules, but a single name on Linux is usually limited to 255 bytes,
    // so the error must come from the file system. One byte more is stopped by the rules, which
    // gives the other message.
    auto result = read_text_file(project, std::string(4096, 'x'));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(AppError::Kind::FileSystem));
    EXPECT_EQ(result.error().io_error(), std::errc::filename_too_long);
    EXPECT_EQ(outcome(read_text_file(project, std::string(4097, 'x'))), outside_message);
}

TEST_F(ProjectWalk, DeepPathsHaveNoWholePathLimit)
{
    // 16 folders of 254-byte names and a 16-byte file name: 4,096 bytes of project path, longer
    // than PATH_MAX once the project folder is put in front, so only a walk one name at a time
    // can reach it.
    const std::string name(254, 'd');
    const std::string file_name(16, 'f');
    // Each level stays open because it is the base for creating the next one and, later, for
    // removing it. O_PATH is enough, as the descriptors serve only as starting points for the *at
    // calls.
    std::vector<int> folders { open(root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) };
    std::string path;
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(mkdirat(folders.back(), name.c_str(), 0755), 0);
        folders.push_back(openat(folders.back(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        path += name + "/";
    }
    int file = openat(folders.back(), file_name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    close(file);
    path += file_name;
    // 16 * (254 + 1) + 16 = 4096, exactly the longest path the rules accept.
    ASSERT_EQ(path.size(), 4096u);
    EXPECT_EQ(outcome(read_text_file(project, path)), "ok");
    EXPECT_EQ(read_text_file(project, path)->content, "deep");

    // Too deep for the temp folder's own clean-up: remove it bottom up, one name at a time.
    unlinkat(folders.back(), file_name.c_str(), 0);
    // The child is closed and popped first, so that back() is its parent when the name is removed.
    // The loop stops at the project folder, which is only closed.
    while (folders.size() > 1) {
        close(folders.back());
        folders.pop_back();
        unlinkat(folders.back(), name.c_str(), AT_REMOVEDIR);
    }
    close(folders.back());
}

TEST_F(ProjectWalk, ResolvesFoldersToAbsolutePaths)
{
    folder("src/lib");
    write("src/main.rs", "fn main() {}");
    EXPECT_EQ(*resolve_project_folder(project, "src"), (root() / "src").string());
    EXPECT_EQ(*resolve_project_folder(project, "src/lib"), (root() / "src/lib").string());
    // An existing file gets its own message, while a missing folder is a file system error.
    EXPECT_EQ(outcome(resolve_project_folder(project, "src/main.rs")), "Choose a folder inside the open project.");
    auto missing = resolve_project_folder(project, "gone");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(AppError::Kind::FileSystem));
    EXPECT_EQ(outcome(resolve_project_folder(project, "a:b")), outside_message);
}

TEST(OpenProjectFolder, OpensFoldersOnly)
{
    TempFolder temp;
    auto file = temp.write("file.txt", "x");
    // A file, a missing path and an empty string must be indistinguishable to the user: all give
    // the general file system message.
    for (const auto& path : { file.string(), (temp / "missing").string(), std::string() }) {
        auto opened = open_project_folder(path);
        ASSERT_FALSE(opened) << path;
        EXPECT_EQ(opened.error().message(), file_system_message);
    }
}

TEST(OpenProjectFolder, NamesTheFolderByItsLastComponent)
{
    TempFolder temp;
    std::filesystem::create_directories(temp / "work/app");
    const std::string app = (temp / "work/app").string();
    struct Case {
        std::string path;
        std::string name;
    };
    // A trailing slash or "/." is skipped when the name is chosen. Where no ordinary last
    // component is left, as with "/.." and "/", the whole given text becomes the name. The path is
    // kept as given in each case.
    const Case cases[] = {
        { app, "app" },
        { app + "/", "app" },
        { app + "/.", "app" },
        { app + "/..", app + "/.." },
        { "/", "/" },
    };
    for (const auto& c : cases) {
        auto opened = open_project_folder(c.path);
        ASSERT_TRUE(opened) << c.path;
        EXPECT_EQ(opened->name, c.name);
        EXPECT_EQ(opened->path, c.path);
        // The form of a random UUID: version digit 4, and a variant digit from 8 to b.
        EXPECT_THAT(
            opened->id, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    }
    // Both results stay alive during the comparison. This matters for the descriptors, since a
    // closed number could be handed out again.
    auto first = open_project_folder(app);
    auto second = open_project_folder(app);
    EXPECT_NE(first->id, second->id);
    EXPECT_NE(first->folder.get(), second->folder.get());
}

TEST(OpenProjectFolder, FollowsLinksToTheFolderAndKeepsTheGivenText)
{
    TempFolder temp;
    std::filesystem::create_directories(temp / "real");
    temp.write("real/a.txt", "through the link");
    std::filesystem::create_directory_symlink(temp / "real", temp / "alias");
    auto opened = open_project_folder((temp / "alias").string());
    ASSERT_TRUE(opened);
    // The name comes from the link, not from its target "real", yet reading goes through to the
    // target's file.
    EXPECT_EQ(opened->name, "alias");
    EXPECT_EQ(read_text_file(*opened, "a.txt")->content, "through the link");
}

TEST(OpenProjectFolder, RefusesANonUnicodePath)
{
    TempFolder temp;
    // The byte 0xff never occurs in UTF-8. The folder is really created, so the refusal cannot be
    // due to a missing path.
    auto odd = temp / "\xff";
    std::filesystem::create_directory(odd);
    EXPECT_EQ(outcome(open_project_folder(odd.string())), "Choose a folder with a Unicode path.");
}

TEST(OpenProjectFolder, HandleIsAPathHandleClosedOnExec)
{
    TempFolder temp;
    auto opened = open_project_folder(temp.path().string());
    ASSERT_TRUE(opened);
    // O_PATH is a status flag and close-on-exec a descriptor flag, hence the two separate queries.
    // Close-on-exec keeps the handle from leaking into programs started later.
    int flags = fcntl(opened->folder.get(), F_GETFL);
    EXPECT_TRUE(flags & O_PATH);
    EXPECT_TRUE(fcntl(opened->folder.get(), F_GETFD) & FD_CLOEXEC);
}

} // namespace
} // namespace lv::testing
