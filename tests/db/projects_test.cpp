/*
 * Checks how project folders are added, looked up and written as JSON, how path prefixes are
 * removed, and which audit rows file actions leave. Adding is tested on real folders under the
 * fixture's home, since the path is resolved on disk before it is stored or compared. Lookups need
 * only a row, so those tests insert one with SQL.
 */
#include "db/projects.hpp"
#include "store_fixture.hpp"

#include <filesystem>
#include <regex>

namespace lv::db {
namespace {

using testing::StoreTest;

class Projects : public StoreTest { };

TEST_F(Projects, AddingTheSameFolderTwiceOrThroughALinkKeepsOneRow)
{
    auto folder = home / "work/app";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directory_symlink(folder, home / "link");

    auto first = db_add_project(connection, folder).value();
    EXPECT_TRUE(
        std::regex_match(first.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(first.name, "app");
    // The expected path is resolved as well, because the temporary folder may itself be reached
    // through a link.
    EXPECT_EQ(first.path, std::filesystem::canonical(folder).string());

    // Equality includes the id, so the saved row must come back, not a new one with the same path.
    EXPECT_EQ(db_add_project(connection, folder).value(), first);
    EXPECT_EQ(db_add_project(connection, home / "link").value(), first);
    // The ".." and the trailing slash disappear when the path is resolved; left in place, the
    // slash would give an empty folder name.
    EXPECT_EQ(db_add_project(connection, home / "work/../work/app/").value(), first);
    EXPECT_EQ(rows("SELECT count(*) FROM projects"), "1");
    // Project additions write no audit row.
    EXPECT_EQ(rows("SELECT count(*) FROM audit_log"), "0");
}

TEST_F(Projects, TheRootIsNamedByItsWholePath)
{
    auto root = db_add_project(connection, "/").value();
    // The root has no last path component to use as a name.
    EXPECT_EQ(root.name, "/");
    EXPECT_EQ(root.path, "/");
}

TEST_F(Projects, RefusesWhatIsNotAUnicodeFolder)
{
    auto file = home.write("notes.txt", "x");
    auto refused = db_add_project(connection, file);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Choose a project folder.");

    auto missing = db_add_project(connection, home / "missing");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(AppError::Kind::FileSystem));
    // The system's error code is kept, so a missing folder can be told apart from a file chosen by
    // mistake.
    EXPECT_EQ(missing.error().io_error(), std::errc::no_such_file_or_directory);

    // A folder name that is not valid UTF-8 reaches the Unicode check.
    auto odd = home / "caf\xe9";
    // The byte e9 opens a three-byte sequence in UTF-8 and nothing follows it, so the name is
    // invalid. The test needs a file system that accepts such names, as the usual Linux ones do.
    std::filesystem::create_directory(odd);
    auto not_unicode = db_add_project(connection, odd);
    ASSERT_FALSE(not_unicode);
    EXPECT_EQ(not_unicode.error().message(), "Choose a folder with a Unicode path.");
    // And through a link with a valid name.
    std::filesystem::create_directory_symlink(odd, home / "plain");
    // The check applies to the resolved path, so the link's valid name makes no difference.
    EXPECT_EQ(db_add_project(connection, home / "plain").error().message(), "Choose a folder with a Unicode path.");
    EXPECT_EQ(rows("SELECT count(*) FROM projects"), "0");
}

TEST(ExtendedLengthPrefix, IsStrippedLikeTheSchemaStep)
{
    struct Case {
        std::string_view in, out;
    } cases[] = {
        { R"(\\?\UNC\server\share\app)", R"(\\server\share\app)" }, { R"(\\?\C:\work\app)", R"(C:\work\app)" },
        { R"(\\?\C:)", R"(C:)" }, { R"(\\?\Volume{x}\a)", R"(\\?\Volume{x}\a)" }, { R"(\\?\C)", R"(\\?\C)" },
        { R"(C:\work\app)", R"(C:\work\app)" }, { R"(\\server\share)", R"(\\server\share)" },
        { "/home/me/app", "/home/me/app" }, { "/", "/" },
        { "\\\\?\\\xc3\xa9:\\x", "\xc3\xa9:\\x" }, // the drive letter counts as one character
    };
    for (auto& c : cases)
        EXPECT_EQ(strip_extended_length_prefix(c.in), c.out) << c.in;
}

TEST_F(Projects, GetProjectAndExistence)
{
    exec("INSERT INTO projects VALUES ('p1', 'b', '/x')");
    EXPECT_EQ(get_project(connection, "p1").value(), (Project { "p1", "b", "/x" }));
    EXPECT_EQ(get_project(connection, "nope").error().message(), "Choose a saved project folder.");

    // No project is a valid choice, so nullopt passes just as a saved id does.
    EXPECT_TRUE(db_project_exists(connection, std::nullopt).has_value());
    EXPECT_TRUE(db_project_exists(connection, "p1").has_value());
    EXPECT_EQ(db_project_exists(connection, "nope").error().message(), "Choose a saved project folder.");
}

TEST_F(Projects, ExistenceOfNoProjectRunsNoQuery)
{
    // With the table gone any query would fail; none must run.
    exec("PRAGMA foreign_keys = OFF; DROP TABLE permission_rules; DROP TABLE projects");
    EXPECT_TRUE(db_project_exists(connection, std::nullopt).has_value());
    // With an id the query does run and fails, which proves that the table is really gone and
    // gives the check above its meaning.
    EXPECT_TRUE(db_project_exists(connection, "p1").error().is(AppError::Kind::Database));
}

TEST_F(Projects, FileAuditRows)
{
    ASSERT_TRUE(db_audit_file_save(connection, "/x / a.txt", "requested"));
    ASSERT_TRUE(db_audit_file_save(connection, "/x / a.txt", "success"));
    ASSERT_TRUE(db_audit_file_create(connection, "/x / src/b.txt", "failed"));
    // The result text is stored as it was passed, and a save that is first requested and then
    // succeeds leaves two rows, in call order.
    EXPECT_EQ(audit(),
        "user|file.save|/x / a.txt|requested\nuser|file.save|/x / a.txt|success\n"
        "user|file.create|/x / src/b.txt|failed");
}

TEST(ProjectJson, KeepsDeclaredOrder)
{
    EXPECT_EQ(dump_json(to_json(Project { "i", "n", "/p" })), R"({"id":"i","name":"n","path":"/p"})");
}

} // namespace
} // namespace lv::db
