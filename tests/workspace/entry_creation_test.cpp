/*
 * Checks the two ways of making new entries: create_entry, which adds one file or folder to an
 * existing folder, and prepare_agent_write, which also makes the missing folders on the way to a
 * new empty file. Both must refuse names already in use, links on the path and paths that leave
 * the project. The tests compare outcome, which is "ok" or the error message, and then look at the
 * disk to see that a refusal left nothing behind a link.
 */
#include "project_fixture.hpp"

namespace lv::testing {
namespace {

using workspace::content_revision;
using workspace::create_entry;
using workspace::EntryKind;
using workspace::prepare_agent_write;

const std::string bad_name_message = "Choose a filename of 1–255 bytes without path separators or reserved characters.";
const std::string exists_message = "A file or folder with this name already exists. Choose another name.";

class EntryCreation : public ProjectFixture { };

TEST_F(EntryCreation, AppliesTheNameRules)
{
    struct Case {
        std::string name;
        bool accepted;
    };
    // The limit counts bytes, not characters, so é takes two. Device names are matched without
    // regard to case on the part before the first dot: NUL.tar.gz is refused, while COM0, COM10
    // and console pass. The string holding a NUL needs its explicit length, or it would end at
    // "a". Accepted names must differ from one another, because each creates a file in the same
    // project.
    const Case cases[] = {
        { "notes.md", true },
        { "COM0", true },
        { "COM10", true },
        { "console", true },
        { "LPT0.txt", true },
        { ".env", true },
        { "a b", true },
        { "caf\xc3\xa9", true },
        { std::string(255, 'n'), true },
        { std::string(253, 'n') + "\xc3\xa9", true }, // 255 bytes
        { std::string(256, 'n'), false },
        { std::string(254, 'n') + "\xc3\xa9", false }, // 256 bytes
        { "", false },
        { "con.txt", false },
        { "Con", false },
        { "lpt9.log", false },
        { "aux", false },
        { "NUL.tar.gz", false },
        { "com1", false },
        { "prn.", false },
        { "name.", false },
        { ".", false },
        { "..", false },
        { " a", false },
        { "a ", false },
        { "a\xe3\x80\x80", false }, // ideographic space
        { "a/b", false },
        { "a\\b", false },
        { "a:b", false },
        { "a*b", false },
        { "a?b", false },
        { "a\"b", false },
        { "a<b", false },
        { "a>b", false },
        { "a|b", false },
        { "a\tb", false },
        { "a\xc2\x85"
          "b",
            false },
        { std::string("a\0b", 3), false },
        { "bad\xff", false },
    };
    for (const auto& c : cases) {
        auto created = create_entry(project, "", c.name, EntryKind::File);
        EXPECT_EQ(outcome(created), c.accepted ? "ok" : bad_name_message) << c.name;
        if (created) {
            EXPECT_TRUE(std::filesystem::is_regular_file(at(c.name))) << c.name;
        }
    }
}

TEST_F(EntryCreation, CreatesEmptyFilesAndFoldersWithSlashPaths)
{
    folder("src");
    auto file = create_entry(project, "", "notes.md", EntryKind::File);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, "notes.md");
    EXPECT_EQ(file->path, "notes.md");
    EXPECT_EQ(file->kind, EntryKind::File);
    EXPECT_EQ(std::filesystem::file_size(at("notes.md")), 0u);

    auto nested = create_entry(project, "src", "lib", EntryKind::Directory);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->path, "src/lib");
    EXPECT_EQ(nested->kind, EntryKind::Directory);
    EXPECT_TRUE(std::filesystem::is_directory(at("src/lib")));

    // The returned path keeps the folder text as given, doubled slash included, just as
    // list_directory does.
    EXPECT_EQ(create_entry(project, "src/", "a.rs", EntryKind::File)->path, "src//a.rs");
    EXPECT_EQ(create_entry(project, "src/lib", "b.rs", EntryKind::File)->path, "src/lib/b.rs");
}

TEST_F(EntryCreation, NeverOverwrites)
{
    write("taken.txt", "keep me");
    folder("taken-dir");
    // Following this link finds nothing, so an existence check that follows links would call the
    // name free. The link itself must count as taken.
    link("dangling", "nowhere");
    for (auto kind : { EntryKind::File, EntryKind::Directory }) {
        // Asking for a folder where one already exists is an error too, not a silent success.
        for (const char* name : { "taken.txt", "taken-dir", "dangling" })
            EXPECT_EQ(outcome(create_entry(project, "", name, kind)), exists_message) << name;
    }
    EXPECT_EQ(contents("taken.txt"), "keep me");
    // Creating through the dangling link would have made its target, so the target must still be
    // missing.
    EXPECT_FALSE(std::filesystem::exists(at("nowhere")));
}

TEST_F(EntryCreation, TheFolderMustBeAFolderOfTheProject)
{
    write("f.txt", "");
    folder("real");
    link("alias", "real");
    EXPECT_EQ(outcome(create_entry(project, "f.txt", "x", EntryKind::File)), file_system_message);
    EXPECT_EQ(outcome(create_entry(project, "missing", "x", EntryKind::File)), file_system_message);
    EXPECT_EQ(outcome(create_entry(project, "alias", "x", EntryKind::File)),
        "Linked files and folders cannot be opened in this editor.");
    EXPECT_EQ(outcome(create_entry(project, "../x", "y", EntryKind::File)),
        "Choose a file or folder inside the open project.");
    // The refusal has to come before anything is created in the folder behind the link.
    EXPECT_FALSE(std::filesystem::exists(at("real/x")));
}

TEST_F(EntryCreation, NewFilesFollowTheUmask)
{
    // The umask belongs to the whole process, so the old value is put back before the checks.
    // Under 022 group and others lose write permission, which gives 0644 for the file and 0755 for
    // the folder.
    mode_t old = umask(022);
    ASSERT_TRUE(create_entry(project, "", "plain.txt", EntryKind::File));
    ASSERT_TRUE(create_entry(project, "", "dir", EntryKind::Directory));
    umask(old);
    EXPECT_EQ(mode("plain.txt"), 0644u);
    EXPECT_EQ(mode("dir"), 0755u);
}

class AgentWrite : public ProjectFixture { };

TEST_F(AgentWrite, CreatesTheMissingFoldersAndAnEmptyFile)
{
    auto prepared = prepare_agent_write(project, "a/b/c.txt");
    ASSERT_TRUE(prepared) << prepared.error().diagnostic();
    EXPECT_EQ(prepared->path, "a/b/c.txt");
    EXPECT_EQ(prepared->content, "");
    // The revision returned is that of empty content, matching the file just created.
    EXPECT_EQ(prepared->revision, content_revision(""));
    EXPECT_TRUE(std::filesystem::is_directory(at("a/b")));
    EXPECT_EQ(std::filesystem::file_size(at("a/b/c.txt")), 0u);

    // The call is not repeatable: the first one created the file, so the same path is now taken.
    // Existing folders are no obstacle, as d.txt below goes into the same a/b.
    EXPECT_EQ(outcome(prepare_agent_write(project, "a/b/c.txt")), exists_message);
    EXPECT_EQ(prepare_agent_write(project, "top.txt")->path, "top.txt");
    // The path comes back exactly as written, although the file itself lands at a/b/d.txt.
    EXPECT_EQ(prepare_agent_write(project, "a//b/./d.txt")->path, "a//b/./d.txt");
    EXPECT_TRUE(std::filesystem::exists(at("a/b/d.txt")));
}

TEST_F(AgentWrite, RefusesLinksAndFilesOnTheWay)
{
    write("a/b", "a file");
    folder("real");
    link("lnk", "real");
    link("x/lnk", outside());
    struct Case {
        std::string path;
        std::string expected;
    };
    // The same file a/b gives two messages: as a step on the way it blocks the path, while as the
    // target it already exists. For a/b/deeper/c.txt the failure comes at b, before deeper is
    // reached. Links are refused whether they lead to a folder inside the project or outside it.
    const Case cases[] = {
        { "", "Choose a file inside the open project." },
        { "a/b/c.txt", "A file is in the way of this folder path." },
        { "a/b/deeper/c.txt", "A file is in the way of this folder path." },
        { "lnk/c.txt", "Linked folders cannot be changed from the app." },
        { "x/lnk/c.txt", "Linked folders cannot be changed from the app." },
        { "../c.txt", "Choose a file or folder inside the open project." },
        { "new/con.txt", bad_name_message },
        { "a/b", exists_message },
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(prepare_agent_write(project, c.path)), c.expected) << c.path;
    // Folders made before the name was refused stay.
    EXPECT_TRUE(std::filesystem::is_directory(at("new")));
    // Nothing may have been written through either link, inside the project or beyond it.
    EXPECT_FALSE(std::filesystem::exists(at("real/c.txt")));
    EXPECT_FALSE(std::filesystem::exists(outside() / "c.txt"));
}

} // namespace
} // namespace lv::testing
