/*
 * Covers opening the store, which creates the file, runs the remaining schema steps or refuses it,
 * and the rules an open store keeps: an append-only audit log, recovery of unfinished replies,
 * rollback by scope and typed column reads. Each test works on a file in its own temporary folder.
 * Upgrade tests first build an old file through a raw Connection, then pass it to open_database.
 * After a refusal they read the file through a raw Connection again, because open_database has
 * just declined it.
 */
#include "db/database.hpp"
#include "db/store_fixture.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace lv::db {
namespace {

using lv::testing::TempFolder;

using testing::query;

// For opens that should succeed; a failure is recorded with its message. The connection is moved
// out of the result, so the caller owns it.
Connection open_fresh(const std::filesystem::path& path)
{
    auto opened = open_database(path);
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message);
    return std::move(*opened);
}

// A file holding only the first `steps` schema steps, then `setup` (its version included).
void write_old_store(const std::filesystem::path& path, std::size_t steps, std::string_view setup)
{
    auto raw = Connection::open(path).value();
    // Version n means that the first n entries have run: with steps = 3 these are entries 0, 1 and
    // 2, and the next one due is entry 3.
    for (std::size_t step = 0; step < steps; ++step)
        ASSERT_TRUE(raw.execute(schema_steps()[step]).has_value());
    ASSERT_TRUE(raw.execute(setup).has_value());
}

TEST(OpenDatabase, CreatesPrivateFolderAndFileAtVersionSix)
{
    TempFolder home;
    // The folder does not exist yet, so opening has to create it as well as the file.
    auto path = home / ".lumavell/data.db";
    auto connection = open_fresh(path);
    EXPECT_EQ(query(connection, "PRAGMA user_version"), "6");
    EXPECT_EQ(query(connection, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query(connection, "PRAGMA foreign_keys"), "1");
    // The word struct is needed because the function stat has the same name and hides the type.
    struct stat folder {
    }, file {};
    ASSERT_EQ(stat((home / ".lumavell").c_str(), &folder), 0);
    ASSERT_EQ(stat(path.c_str(), &file), 0);
    // The mask drops the file type bits and leaves the permissions: 0700 and 0600 give access to
    // the owner alone.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
}

TEST(OpenDatabase, HasEveryTableIndexTriggerAndStarterRow)
{
    TempFolder home;
    auto connection = open_fresh(home / "data.db");
    // The names starting with messages_fts_ are tables FTS5 makes for its own storage, and
    // sqlite_sequence is SQLite's table for AUTOINCREMENT. The list is exact, so a schema step
    // that adds a table has to extend it.
    EXPECT_EQ(query(connection,
                  "select group_concat(name, ',') from (select name from sqlite_master where "
                  "type='table' order by name)"),
        "audit_log,conversations,messages,messages_fts,messages_fts_config,messages_fts_data,messages_fts_docsize,"
        "messages_fts_idx,permission_rules,projects,settings,skills,sqlite_sequence,usage_logs");
    EXPECT_EQ(query(connection,
                  "select group_concat(name, ',') from (select name from sqlite_master where "
                  "type='trigger' order by name)"),
        "audit_log_no_delete,audit_log_no_update,messages_fts_delete,messages_fts_insert,messages_fts_update");
    // The filter leaves out the indexes SQLite makes by itself for primary keys and unique
    // columns, whose names begin with sqlite_.
    EXPECT_EQ(query(connection,
                  "select group_concat(name, ',') from (select name from sqlite_master where "
                  "type='index' and name not like 'sqlite_%' order by name)"),
        "conversations_by_project,messages_by_conversation,messages_by_parent");
    EXPECT_EQ(query(connection, "select group_concat(name, ',') from pragma_table_info('messages')"),
        "id,conversation_id,parent_id,role,content,provider,model,status,created_at,error_message,input_tokens,"
        "output_tokens,blocks");
    EXPECT_EQ(query(connection, "select group_concat(name, ',') from pragma_table_info('conversations')"),
        "id,title,created_at,updated_at,project_id,pinned");
    // Ordering by rowid makes the order in which the starter rows were inserted part of the check.
    EXPECT_EQ(query(connection, "select id, name, always_on from skills order by rowid"),
        "starter-verify|verify|0\nstarter-small-changes|small-changes|0\nstarter-plain-english|plain-english|0");
    EXPECT_EQ(query(connection, "select value from settings where key = 'theme'"), "rose-pine");
}

TEST(OpenDatabase, SecondOpenChangesNothing)
{
    TempFolder home;
    auto path = home / "data.db";
    {
        // The inner scope destroys this connection before the file is opened a second time.
        auto connection = open_fresh(path);
        ASSERT_TRUE(connection.execute("INSERT INTO conversations(id, title) VALUES ('c', 't')").has_value());
    }
    auto connection = open_fresh(path);
    // Counts of 3 and 1 show that the starter rows were not inserted again, and the conversation
    // shows that user data survived.
    EXPECT_EQ(query(connection, "select count(*) from skills"), "3");
    EXPECT_EQ(query(connection, "select count(*) from settings"), "1");
    EXPECT_EQ(query(connection, "select id from conversations"), "c");
}

TEST(OpenDatabase, RefusesANewerSchemaAndLeavesItsVersion)
{
    TempFolder home;
    auto path = home / "data.db";
    {
        auto connection = open_fresh(path);
        // 7 is one above the current version, 6. A new schema step moves both numbers, here and in
        // the other tests that expect 6.
        ASSERT_TRUE(connection.execute("PRAGMA user_version = 7").has_value());
    }
    auto refused = open_database(path);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "This workspace was created by a newer app. Update Lumavell to open it.");
    // The failure carries a message and, optionally, an AppError; a refusal for a newer version
    // must include the latter, as a validation error.
    ASSERT_TRUE(refused.error().error.has_value());
    EXPECT_TRUE(refused.error().error->is(AppError::Kind::Validation));
    auto raw = Connection::open(path).value();
    EXPECT_EQ(query(raw, "PRAGMA user_version"), "7");
}

TEST(OpenDatabase, UpgradesAnOlderFileWithTheRemainingSteps)
{
    TempFolder home;
    auto path = home / "data.db";
    // write_old_store uses ASSERT_TRUE, which ends only that function. This wrapper ends the test
    // as well, so it does not go on with a half-built file.
    ASSERT_NO_FATAL_FAILURE(write_old_store(path, 3,
        "PRAGMA user_version = 3; INSERT INTO conversations(id, title) VALUES ('c', 't'); "
        "INSERT INTO messages(id, conversation_id, role, content) VALUES ('m', 'c', 'user', 'x')"));
    auto connection = open_fresh(path);
    EXPECT_EQ(query(connection, "PRAGMA user_version"), "6");
    // Rows written before the columns existed get their defaults: 0 for pinned and NULL for
    // blocks.
    EXPECT_EQ(query(connection, "select pinned from conversations"), "0");
    EXPECT_EQ(query(connection, "select blocks is null from messages"), "1");
    EXPECT_EQ(query(connection, "select count(*) from skills"), "3");
}

TEST(OpenDatabase, AFailingStepLeavesTheOldVersion)
{
    TempFolder home;
    auto path = home / "data.db";
    // Two rows that step 6 would rewrite to the same path.
    ASSERT_NO_FATAL_FAILURE(write_old_store(path, 5, R"(PRAGMA user_version = 5;
        INSERT INTO projects VALUES ('a', 'app', '\\?\C:\work\app'), ('b', 'app', 'C:\work\app');)"));
    // Without its prefix the path of 'a' equals the path of 'b', so the step fails on the clash.
    auto refused = open_database(path);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "The local database could not complete this operation. Please retry.");
    auto raw = Connection::open(path).value();
    // The version may only rise with a step that succeeded, so the file still says 5.
    EXPECT_EQ(query(raw, "PRAGMA user_version"), "5");
}

TEST(OpenDatabase, StepSixRewritesOnlyExtendedLengthPaths)
{
    TempFolder home;
    auto path = home / "data.db";
    // The first path becomes \\server\share\app and the second loses just its four leading
    // characters. The volume path has no shorter form here and the ordinary path has no prefix, so
    // both stay as they are.
    ASSERT_NO_FATAL_FAILURE(write_old_store(path, 5, R"(PRAGMA user_version = 5; INSERT INTO projects VALUES
        ('1', 'a', '\\?\UNC\server\share\app'), ('2', 'b', '\\?\C:\work\app'),
        ('3', 'c', '\\?\Volume{x}\a'), ('4', 'd', '/home/me/app');)"));
    auto connection = open_fresh(path);
    EXPECT_EQ(query(connection, "select path from projects order by id"),
        "\\\\server\\share\\app\nC:\\work\\app\n\\\\?\\Volume{x}\\a\n/home/me/app");
}

TEST(OpenDatabase, FolderThatCannotBeCreatedGivesTheSystemMessage)
{
    TempFolder home;
    // A plain file takes the name the folder needs, so the system answers "not a directory", and
    // its own text must reach the caller instead of the general database message.
    auto blocker = home.write(".lumavell", "a file where the folder should be");
    auto refused = open_database(blocker / "data.db");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, std::make_error_code(std::errc::not_a_directory).message());
}

TEST(AuditLog, IsAppendOnly)
{
    TempFolder home;
    auto connection = open_fresh(home / "data.db");
    ASSERT_TRUE(connection.execute("INSERT INTO audit_log(actor, action, target, result) VALUES ('u','a','t','r')"));
    auto update = connection.execute("UPDATE audit_log SET result = 'x'");
    ASSERT_FALSE(update.has_value());
    // The text raised inside the database arrives unchanged as the error's detail.
    EXPECT_EQ(update.error().detail(), "Audit entries are append-only");
    EXPECT_FALSE(connection.execute("DELETE FROM audit_log").has_value());
    EXPECT_EQ(query(connection, "select result from audit_log"), "r");
}

TEST(RecoverInterruptedReplies, FailsUnfinishedRowsWithOneAuditRowEach)
{
    TempFolder home;
    auto connection = open_fresh(home / "data.db");
    ASSERT_TRUE(connection.execute(R"(INSERT INTO conversations(id, title) VALUES ('c', 't');
        INSERT INTO messages(id, conversation_id, role, content, status) VALUES
          ('s', 'c', 'assistant', 'partial', 'streaming'), ('p', 'c', 'assistant', '', 'pending'),
          ('d', 'c', 'assistant', 'done', 'complete'), ('x', 'c', 'assistant', '', 'cancelled');)"));
    // Only the streaming and pending rows may change; the complete and cancelled ones keep their
    // status and get neither an error message nor an audit row.
    ASSERT_TRUE(recover_interrupted_replies(connection).has_value());
    EXPECT_EQ(query(connection, "select id, status, ifnull(error_message, '-') from messages order by id"),
        "d|complete|-\n"
        "p|failed|The app closed before this response finished. You can send a follow-up to continue.\n"
        "s|failed|The app closed before this response finished. You can send a follow-up to continue.\n"
        "x|cancelled|-");
    EXPECT_EQ(query(connection, "select actor, action, target, result from audit_log order by target"),
        "system|chat.recover|p|interrupted\nsystem|chat.recover|s|interrupted");
    EXPECT_FALSE(connection.in_transaction());
}

TEST(Transaction, RollsBackUnlessCommitted)
{
    TempFolder home;
    auto connection = open_fresh(home / "data.db");
    {
        // The variable is not used again, but it has to have a name: a temporary would end, and
        // roll back, before the insert ran.
        auto transaction = connection.begin().value();
        ASSERT_TRUE(connection.execute("INSERT INTO conversations(id, title) VALUES ('c', 't')"));
    }
    EXPECT_FALSE(connection.in_transaction());
    EXPECT_EQ(query(connection, "select count(*) from conversations"), "0");
    {
        auto transaction = connection.begin().value();
        ASSERT_TRUE(connection.execute("INSERT INTO conversations(id, title) VALUES ('c', 't')"));
        // After a commit the end of the scope has nothing left to undo, so the row stays.
        ASSERT_TRUE(transaction.commit().has_value());
    }
    EXPECT_EQ(query(connection, "select count(*) from conversations"), "1");
}

TEST(Statement, TypedReadsRefuseOtherStorageTypes)
{
    TempFolder home;
    auto connection = open_fresh(home / "data.db");
    // Gives one row with a text, an integer and a NULL column, numbered from 0 when read.
    auto statement = connection.prepare("SELECT ?1, ?2, NULL").value();
    statement.bind_all(std::string_view("text"), std::int64_t(5));
    ASSERT_TRUE(statement.step().value());
    EXPECT_EQ(statement.text(0).value(), "text");
    // SQLite itself would turn the integer 5 into the text "5"; the typed read reports an error
    // instead, and likewise for text read as an integer.
    EXPECT_FALSE(statement.text(1).has_value());
    EXPECT_EQ(statement.integer(1).value(), 5);
    EXPECT_FALSE(statement.integer(0).has_value());
    // NULL is a successful read with no text in it, so the outer result has a value and the inner
    // one is empty.
    EXPECT_FALSE(statement.optional_text(2).value().has_value());
}

} // namespace
} // namespace lv::db
