// The snapshot read a page of conversations at a time: in the order of its one statement whatever
// the rowids and ties, and read again from the start when the conversations change between pages.

#include "db/workspace_snapshot.hpp"
#include "store_fixture.hpp"

#include <functional>
#include <string>

namespace lv::db {
namespace {

using testing::StoreTest;

class SnapshotPages : public StoreTest {
protected:
    std::string record() { return dump_json(to_json(load_workspace_snapshot(connection).value())); }

    // `count` conversations whose updated_at come in an order of their own, every fifth one equal
    // to its neighbour's so that ties are broken by rowid.
    void fill(int count)
    {
        exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count)
            + ") INSERT INTO conversations(id, title, created_at, updated_at, project_id, pinned) "
              "SELECT 'c' || i, 'Conversation ' || i, 't0', "
              "printf('2024-01-01T00:00:%02d.%03dZ', (i - i % 5) * 7919 % 60, (i - i % 5) % 1000), NULL, i % 2 "
              "FROM n");
    }

    // Reads and writes the snapshot; `between_pages` runs after each page and counts them.
    std::string paged(int& pages, const std::function<void(int)>& between_pages = {})
    {
        pages = 0;
        auto rows = read_snapshot_rows(connection, [&]() -> AppResult<void> {
            if (between_pages) between_pages(pages);
            ++pages;
            return {};
        });
        return write_snapshot_rows(std::move(rows.value())).text;
    }
};

TEST_F(SnapshotPages, ListsEveryPageInTheStatementsOrder)
{
    fill(2500);
    // Rowids at both ends of their range, and a tie between them.
    exec("INSERT INTO conversations(rowid, id, title, created_at, updated_at) VALUES "
         "(-9223372036854775808, 'lowest', 'low', 't0', '2024-01-01T00:00:30.000Z'), "
         "(9223372036854775807, 'highest', 'high', 't0', '2024-01-01T00:00:30.000Z'), "
         "(-1, 'prefix', 'p', 't0', '2024-01-01T00:00:30.000'), (0, 'empty', 'e', 't0', '')");
    int pages = 0;
    std::string text = paged(pages);
    EXPECT_EQ(text, record());
    EXPECT_EQ(text, write_workspace_snapshot(connection).value().text);
    EXPECT_EQ(pages, 2); // after the first and the second of three pages
}

TEST_F(SnapshotPages, AChangeBetweenPagesIsReadAgainFromTheStart)
{
    fill(2500);
    struct Change {
        const char* name;
        const char* sql;
    };
    const Change changes[] = {
        { "rename a row already read", "UPDATE conversations SET title = 'Renamed', updated_at = 'z' WHERE id = 'c1'" },
        { "delete a row already read", "DELETE FROM conversations WHERE id = 'c2'" },
        { "insert a row", "INSERT INTO conversations(id, title) VALUES ('new', 'New conversation')" },
        { "pin a row not yet read", "UPDATE conversations SET pinned = 1 - pinned WHERE id = 'c2400'" },
    };
    for (const auto& change : changes) {
        exec("SAVEPOINT change");
        int pages = 0;
        std::string text = paged(pages, [&](int page) {
            if (page == 0) exec(change.sql);
        });
        EXPECT_EQ(text, record()) << change.name;
        EXPECT_EQ(pages, 1) << change.name; // no pause once reading again
        exec("ROLLBACK TO change; RELEASE change");
    }
}

TEST_F(SnapshotPages, ChangesElsewhereDoNotReadAgain)
{
    fill(2500);
    exec("INSERT INTO projects VALUES ('p', 'app', '/app')");
    int pages = 0;
    std::string text = paged(pages, [&](int page) {
        if (page == 0)
            exec("UPDATE settings SET value = 'rose-pine-moon'; INSERT INTO projects VALUES ('q', 'b', '/b')");
    });
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(text, record());
    EXPECT_NE(text.find(R"("theme":"rose-pine-moon")"), std::string::npos);
}

TEST_F(SnapshotPages, AFailureBetweenPagesEndsTheRead)
{
    fill(1500);
    auto rows = read_snapshot_rows(
        connection, [] { return AppResult<void>(std::unexpected(AppError::state_unavailable())); });
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error(), AppError::state_unavailable());
}

} // namespace
} // namespace lv::db
