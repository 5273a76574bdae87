/*
 * Checks list_directory on real folders: the order of entries, their kinds and paths, the folders
 * it refuses and its size limit. Most tests build a tree, list it, and flatten the result with
 * describe or names, so one comparison covers the whole listing. Failures go through outcome,
 * which gives the error message as text. The last test leaves the disk aside and checks
 * unicode_lower, the lower-casing behind case-insensitive names.
 */
#include "project_fixture.hpp"
#include "workspace/name_order.hpp"

#include <fcntl.h>

namespace lv::testing {
namespace {

using workspace::EntryKind;
using workspace::list_directory;
using workspace::ProjectEntry;

std::vector<std::string> names(const std::vector<ProjectEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& entry : entries)
        out.push_back(entry.name);
    return out;
}

// Writes one name|path|kind line per entry, so a single string comparison checks order, paths and
// kinds together.
std::string describe(const std::vector<ProjectEntry>& entries)
{
    std::string out;
    for (const auto& entry : entries)
        out += entry.name + "|" + entry.path + "|" + std::string(workspace::entry_kind_name(entry.kind)) + "\n";
    return out;
}

// Creates `count` empty files named n0000, n0001, ... with plain system calls.
void make_files(const std::filesystem::path& folder, int count)
{
    std::filesystem::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        char name[16];
        // Zero padding makes name order equal number order, so with 5,000 files n0000 sorts first
        // and n4999 last.
        std::snprintf(name, sizeof name, "n%04d", i);
        int fd = open((folder / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        // ASSERT needs a void function. It ends make_files only; the calling test carries on.
        ASSERT_GE(fd, 0);
        close(fd);
    }
}

class DirectoryListing : public ProjectFixture { };

TEST_F(DirectoryListing, FoldersFirstThenByLowerCaseName)
{
    folder("src");
    folder("Docs");
    write("b.txt", "");
    write("A.md", "");
    write(".env", "");
    auto listed = list_directory(project, "");
    ASSERT_TRUE(listed) << listed.error().diagnostic();
    EXPECT_EQ(describe(*listed),
        "Docs|Docs|directory\n"
        "src|src|directory\n"
        ".env|.env|file\n"
        "A.md|A.md|file\n"
        "b.txt|b.txt|file\n");
}

TEST_F(DirectoryListing, OrdersByCodePointsThenByRawBytes)
{
    // Literals are split after some escapes because a hex escape takes in every hex digit that
    // follows: \x89a would be read as one number.
    for (const char* name : { "readme", "README",
             "\xc3\x89"
             "a",
             "eb", "Zed", "zz",
             "\xc3\xa9"
             "b",
             "_x", "1" })
        write(name, "");
    link("link", "zz");
    // Names compare in lower case, so _ (0x5f) comes before README, which raw bytes (R is 0x52)
    // would put first. README and readme tie, and the raw bytes then put R before r. É and é sort
    // after zz because their code point, 0xe9, is above z; the second letter then decides between
    // them.
    EXPECT_EQ(names(*list_directory(project, "")),
        (std::vector<std::string> { "1", "_x", "eb", "link", "README", "readme", "Zed", "zz",
            "\xc3\x89"
            "a",
            "\xc3\xa9"
            "b" }));
}

TEST_F(DirectoryListing, MarksLinksAndOddNamesUnsupported)
{
    folder("real");
    write("plain", "");
    write("a:b", "");
    write("back\\slash", "");
    write("tab\tx", "");
    write("con.txt", "");
    link("to-folder", "real");
    link("to-file", "plain");
    link("dangling", "nowhere");
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0644), 0);
    auto listed = list_directory(project, "");
    ASSERT_TRUE(listed);
    // Links are unsupported whatever they point to, and unsupported entries sort among the files.
    // A fifo counts as a file. con.txt also stays a file, although create_entry refuses that name.
    EXPECT_EQ(describe(*listed),
        "real|real|directory\n"
        "a:b|a:b|unsupported\n"
        "back\\slash|back\\slash|unsupported\n"
        "con.txt|con.txt|file\n"
        "dangling|dangling|unsupported\n"
        "fifo|fifo|file\n"
        "plain|plain|file\n"
        "tab\tx|tab\tx|unsupported\n"
        "to-file|to-file|unsupported\n"
        "to-folder|to-folder|unsupported\n");
}

TEST_F(DirectoryListing, PathsUseTheFolderTextAsGiven)
{
    write("src/main.rs", "");
    folder("src/lib");
    EXPECT_EQ(describe(*list_directory(project, "src")), "lib|src/lib|directory\nmain.rs|src/main.rs|file\n");
    // An entry's path is the folder text, a slash and the name, without tidying, so a trailing
    // slash in the request shows up doubled.
    EXPECT_EQ(describe(*list_directory(project, "src/")), "lib|src//lib|directory\nmain.rs|src//main.rs|file\n");
    EXPECT_EQ(describe(*list_directory(project, "src/./lib")), "");
}

TEST_F(DirectoryListing, RefusesFilesLinksAndMissingFolders)
{
    write("f.txt", "");
    folder("src");
    link("ldir", "src");
    // The link is refused even though its target is a folder inside the project.
    EXPECT_EQ(outcome(list_directory(project, "ldir")), "Linked files and folders cannot be opened in this editor.");
    EXPECT_EQ(outcome(list_directory(project, "f.txt")), file_system_message);
    EXPECT_EQ(outcome(list_directory(project, "missing")), file_system_message);
    EXPECT_EQ(outcome(list_directory(project, "../x")), "Choose a file or folder inside the open project.");
}

TEST_F(DirectoryListing, HoldsAtMostFiveThousandEntries)
{
    make_files(at("full"), 5000);
    auto listed = list_directory(project, "full");
    ASSERT_TRUE(listed) << listed.error().diagnostic();
    EXPECT_EQ(listed->size(), 5000u);
    EXPECT_EQ(listed->front().path, "full/n0000");
    EXPECT_EQ(listed->back().path, "full/n4999");

    // Exactly 5,000 entries pass above; here 5,000 files and one folder make 5,001, so folders
    // count towards the limit too.
    make_files(at("over"), 5000);
    folder("over/one-more");
    EXPECT_EQ(outcome(list_directory(project, "over")),
        "This folder has more than 5,000 entries. Open a smaller folder as your project.");
}

TEST_F(DirectoryListing, ANonUnicodeNameFailsTheWholeListing)
{
    write("good.txt", "");
    // The byte 0xff never occurs in valid UTF-8. good.txt is not returned either, since the result
    // is an error and not a shortened list.
    write("bad\xff.txt", "");
    EXPECT_EQ(outcome(list_directory(project, "")),
        "This folder contains a non-Unicode filename that the editor cannot display.");
}

TEST_F(DirectoryListing, EmptyFolderListsNothing)
{
    folder("empty");
    auto listed = list_directory(project, "empty");
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
}

TEST(NameOrder, LowerCasesWithTheFullUnicodeMapping)
{
    struct Case {
        std::string text;
        std::string lower;
    };
    // Lower-casing can change the length: İ grows from two bytes to three, and the Kelvin sign
    // shrinks from three to one. Sigma depends on its position, giving σ at the start of ΣΑΣ and ς
    // at the end.
    const Case cases[] = {
        { "ABC.txt", "abc.txt" }, { "\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9" }, // Été
        { "\xc4\xb0", "i\xcc\x87" }, // İ lower-cases to i + combining dot
        { "\xce\xa3\xce\x91\xce\xa3", "\xcf\x83\xce\xb1\xcf\x82" }, // ΣΑΣ: final sigma
        { "\xd0\x96", "\xd0\xb6" }, // Ж
        { "\xf0\x90\x90\x80", "\xf0\x90\x90\xa8" }, // Deseret, outside the BMP
        { "\xe2\x84\xaa", "k" }, // Kelvin sign
    };
    for (const auto& c : cases)
        EXPECT_EQ(workspace::unicode_lower(c.text), c.lower) << c.text;
}

} // namespace
} // namespace lv::testing
