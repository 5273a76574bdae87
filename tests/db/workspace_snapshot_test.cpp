/*
 * Fills a fresh store with raw SQL, then reads the workspace snapshot in two ways: as a record
 * that is dumped to JSON, and as the text the command writes straight from the store. Both forms
 * have to give the same bytes and fail with the same kind of error. The theme tests write through
 * store_theme or SQL and read back through the record, so they cover both ends of that setting.
 * Each test has its own store, so none depends on what another left behind.
 */
#include "db/workspace_snapshot.hpp"
#include "store_fixture.hpp"

namespace lv::db {
namespace {

using testing::StoreTest;

class Snapshot : public StoreTest {
protected:
    std::string snapshot_json() { return dump_json(to_json(load_workspace_snapshot(connection).value())); }
};

// The whole text is compared, so key order, empty lists and the schema version are all fixed; a
// new version changes this text and the one in the next test.
TEST_F(Snapshot, OfANewStore)
{
    EXPECT_EQ(snapshot_json(), R"({"conversations":[],"projects":[],"theme":"rose-pine","schemaVersion":6})");
}

TEST_F(Snapshot, ListsConversationsNewestFirstAndProjectsInInsertionOrder)
{
    // Any pinned value other than 0 reads as true, even one the CHECK would refuse.
    exec(R"(PRAGMA ignore_check_constraints = ON;
        INSERT INTO projects VALUES ('pz', 'z', '/z'), ('pa', 'a', '/a');
        INSERT INTO conversations(id, title, created_at, updated_at, project_id, pinned) VALUES
          ('first', 'one', 't0', '2024-01-02T00:00:00.000Z', 'pz', 1),
          ('old', 'two', 't0', '2024-01-01T00:00:00.000Z', NULL, 0),
          ('second', 'three', 't0', '2024-01-02T00:00:00.000Z', NULL, 7);)");
    // 'first' and 'second' share an updated_at, and the one inserted later comes first. 'pz' stays
    // ahead of 'pa', which sorting by id, name or path would reverse.
    EXPECT_EQ(snapshot_json(),
        R"({"conversations":[)"
        R"({"id":"second","title":"three","createdAt":"t0","updatedAt":"2024-01-02T00:00:00.000Z","projectId":null,"pinned":true},)"
        R"({"id":"first","title":"one","createdAt":"t0","updatedAt":"2024-01-02T00:00:00.000Z","projectId":"pz","pinned":true},)"
        R"({"id":"old","title":"two","createdAt":"t0","updatedAt":"2024-01-01T00:00:00.000Z","projectId":null,"pinned":false}],)"
        R"("projects":[{"id":"pz","name":"z","path":"/z"},{"id":"pa","name":"a","path":"/a"}],)"
        R"("theme":"rose-pine","schemaVersion":6})");
}

TEST_F(Snapshot, TheCommandsJsonFormMatchesTheRecord)
{
    exec(R"(INSERT INTO projects VALUES ('p', 'app', '/app');
        INSERT INTO conversations(id, title, created_at, updated_at, project_id, pinned) VALUES
          ('a', 'one', 't0', 't1', 'p', 1), ('b', 'two', 't0', 't2', NULL, 0), ('c', 'three', 't0', 't1', NULL, 0);
        UPDATE settings SET value = 'rose-pine-dawn';)");
    std::string text = write_workspace_snapshot(connection).value().text;
    EXPECT_EQ(text, dump_json(to_json(load_workspace_snapshot(connection).value())));
    // 'b' was inserted between the others but has the latest updated_at, t2.
    EXPECT_EQ(parse_json(text).value()["conversations"][0]["id"], "b");
}

TEST_F(Snapshot, AColumnOfAnotherStorageTypeIsADatabaseFailure)
{
    exec("INSERT INTO conversations(id, title, pinned) VALUES ('c', 't', 0)");
    // The word has no numeric form, so the column keeps it as text and both readers must refuse
    // it.
    exec("PRAGMA ignore_check_constraints = ON; UPDATE conversations SET pinned = 'yes'");
    EXPECT_TRUE(load_workspace_snapshot(connection).error().is(AppError::Kind::Database));
    EXPECT_TRUE(write_workspace_snapshot(connection).error().is(AppError::Kind::Database));
}

// The fallback happens on reading only: the unknown value stays in the table, and a deleted row is
// not put back.
TEST_F(Snapshot, UnknownOrMissingThemeReadsAsTheDefault)
{
    exec("UPDATE settings SET value = 'Rose-Pine' WHERE key = 'theme'");
    EXPECT_EQ(load_workspace_snapshot(connection).value().theme, "rose-pine");
    EXPECT_EQ(rows("SELECT value FROM settings"), "Rose-Pine");
    exec("DELETE FROM settings");
    EXPECT_EQ(load_workspace_snapshot(connection).value().theme, "rose-pine");
    EXPECT_EQ(rows("SELECT count(*) FROM settings"), "0");
}

TEST_F(Snapshot, StoreTheme)
{
    for (auto theme : { "rose-pine-moon", "rose-pine-dawn", "rose-pine" }) {
        ASSERT_TRUE(store_theme(connection, theme));
        EXPECT_EQ(load_workspace_snapshot(connection).value().theme, theme);
    }
    // The match is exact, so a capital letter or a trailing space is enough to be refused.
    for (auto theme : { "Rose-Pine", "", "rose-pine ", "dracula" })
        EXPECT_EQ(store_theme(connection, theme).error().message(), "Choose a supported Rosé Pine theme.") << theme;
    // With the row gone, storing a theme has to insert it, as an update alone would change
    // nothing.
    exec("DELETE FROM settings");
    ASSERT_TRUE(store_theme(connection, "rose-pine-dawn"));
    EXPECT_EQ(rows("SELECT key, value FROM settings"), "theme|rose-pine-dawn");
    EXPECT_EQ(rows("SELECT count(*) FROM audit_log"), "0");
}

TEST_F(Snapshot, GetConversationOfAnUnknownIdIsADatabaseFailure)
{
    auto missing = db_get_conversation(connection, "nope");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(AppError::Kind::Database));
}

} // namespace
} // namespace lv::db
