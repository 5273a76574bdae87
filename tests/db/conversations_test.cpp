/*
 * Runs the conversation operations (create, rename, pin, move, delete and search) on the fixture's
 * store and reads the tables back. Tests seed rows with plain SQL or the helpers, call a db_
 * function, then compare its result or error with the stored rows and the audit log. Seeding
 * writes no audit rows, so the log shows just what the called functions recorded. Ordering tests
 * rely on fixed 2024 times, which a rename replaces with the current one.
 */
#include "db/conversations.hpp"
#include "db/workspace_snapshot.hpp"
#include "store_fixture.hpp"

#include <regex>

namespace lv::db {
namespace {

using testing::StoreTest;

// Adds seeding and search helpers that work on the fixture's connection. The two insert helpers
// return void because ASSERT_TRUE requires it; a failed assertion there ends the helper, not the
// test that called it.
class Conversations : public StoreTest {
protected:
    // Inserted with a fixed updated_at so ordering does not depend on the clock.
    void insert(std::string_view id, std::string_view title, std::string_view updated_at)
    {
        // ?3 is used twice, so a seeded row has the same created_at and updated_at.
        auto statement = connection
                             .prepare("INSERT INTO conversations(id, title, created_at, updated_at) VALUES (?1, ?2, "
                                      "?3, ?3)")
                             .value();
        statement.bind_all(id, title, updated_at);
        ASSERT_TRUE(statement.run());
    }
    void insert_message(std::string_view conversation, std::string_view content)
    {
        // The counter lives as long as the process, so message ids (m1, m2 and so on) do not
        // repeat across tests, and their numbers depend on which tests ran before. No test should
        // expect a particular id.
        static int next = 0;
        auto statement = connection
                             .prepare("INSERT INTO messages(id, conversation_id, role, content) VALUES (?1, ?2, "
                                      "'user', ?3)")
                             .value();
        statement.bind_all("m" + std::to_string(++next), conversation, content);
        ASSERT_TRUE(statement.run());
    }
    std::vector<std::string> search(std::string_view query)
    {
        // For queries that should be accepted; gives the conversation ids in result order.
        return db_search_conversations(connection, query).value();
    }
    std::string search_error(std::string_view query)
    {
        // For queries that should be refused: it reads the error without first asking whether
        // there is one.
        return db_search_conversations(connection, query).error().message();
    }
};

TEST_F(Conversations, CreateInNoProject)
{
    auto created = db_create_conversation(connection, std::nullopt).value();
    EXPECT_TRUE(std::regex_match(
        created.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(created.title, "New conversation");
    EXPECT_EQ(created.project_id, std::nullopt);
    EXPECT_FALSE(created.pinned);
    // Both times must agree to the millisecond, so a new conversation does not look edited.
    EXPECT_EQ(created.created_at, created.updated_at);
    EXPECT_TRUE(std::regex_match(created.created_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    EXPECT_EQ(audit(), "user|conversation.create|" + created.id + "|success");
    // Compares the whole text, so the key order counts as well, and a missing project must appear
    // as null rather than be left out.
    EXPECT_EQ(dump_json(to_json(created)),
        R"({"id":")" + created.id + R"(","title":"New conversation","createdAt":")" + created.created_at
            + R"(","updatedAt":")" + created.updated_at + R"(","projectId":null,"pinned":false})");
}

TEST_F(Conversations, CreateInAProjectThatMustExist)
{
    exec("INSERT INTO projects VALUES ('p1', 'app', '/app')");
    EXPECT_EQ(db_create_conversation(connection, "p1").value().project_id, "p1");
    EXPECT_EQ(db_create_conversation(connection, "nope").error().message(), "Choose a saved project folder.");
    // The two counts of 1 belong to the first call; the refused one added neither a conversation
    // nor an audit row.
    EXPECT_EQ(rows("SELECT count(*) FROM conversations"), "1");
    EXPECT_EQ(rows("SELECT count(*) FROM audit_log"), "1");
}

TEST_F(Conversations, RenameTitles)
{
    insert("c", "old", "2024-01-01T00:00:00.000Z");
    // Each of these characters takes two bytes, so e120 is 240 bytes long and still fits: the
    // limit of 120 counts characters. e121 is one over.
    std::string e120, e121;
    for (int i = 0; i < 120; ++i)
        e120 += "\xc3\xa9";
    e121 = e120 + "\xc3\xa9";
    struct Case {
        std::string title;
        std::optional<std::string> stored; // none: refused
    } cases[] = {
        { "  hi  ", "hi" }, { "\t\xe3\x80\x80 spaced \xc2\xa0", "spaced" }, { e120, e120 }, { e121, std::nullopt },
        { "   ", std::nullopt }, { "\xc2\xa0", std::nullopt }, { "", std::nullopt },
        { std::string("\0abc", 4), std::nullopt }, // would pass the count and fail the table's CHECK
        { "a\tb", std::nullopt },
        { "a\xc2\x85"
          "b",
            std::nullopt }, // U+0085 is white space only at the ends
    };
    int renames = 0;
    // The cases run in turn on the same row, so an accepted title replaces the one before it.
    for (auto& c : cases) {
        auto renamed = db_rename_conversation(connection, "c", c.title);
        if (c.stored) {
            ASSERT_TRUE(renamed) << c.title << ": " << renamed.error().diagnostic();
            EXPECT_EQ(renamed->title, *c.stored);
            // The row must hold the trimmed title too, not just the returned value.
            EXPECT_EQ(rows("SELECT title FROM conversations"), *c.stored);
            ++renames;
        } else {
            ASSERT_FALSE(renamed) << c.title;
            EXPECT_EQ(renamed.error().message(), "Use a conversation name between 1 and 120 characters.") << c.title;
        }
    }
    // Only accepted renames are audited: three of the ten cases here ("hi", "spaced" and e120).
    // Counting in the loop keeps this right when cases are added.
    EXPECT_EQ(rows("SELECT count(*) FROM audit_log WHERE action = 'conversation.rename'"), std::to_string(renames));
}

TEST_F(Conversations, RenameMovesToTheTopButPinAndMoveDoNot)
{
    exec("INSERT INTO projects VALUES ('p1', 'app', '/app')");
    insert("old", "a", "2024-01-01T00:00:00.000Z");
    insert("new", "b", "2024-01-02T00:00:00.000Z");
    // Loads a new snapshot at each call, so the order comes from the stored rows and not from an
    // earlier result.
    auto order = [&] {
        std::string ids;
        auto snapshot = load_workspace_snapshot(connection).value();
        for (auto& conversation : snapshot.conversations)
            ids += conversation.id + " ";
        return ids;
    };
    EXPECT_EQ(order(), "new old ");
    // Pinning the older conversation does not lift it in the snapshot's order, and neither pin nor
    // move touches updated_at, as the row check below confirms.
    ASSERT_TRUE(db_pin_conversation(connection, "old", true));
    ASSERT_TRUE(db_move_conversation(connection, "old", "p1"));
    EXPECT_EQ(order(), "new old ");
    EXPECT_EQ(rows("SELECT updated_at, pinned, project_id FROM conversations WHERE id = 'old'"),
        "2024-01-01T00:00:00.000Z|1|p1");
    auto renamed = db_rename_conversation(connection, "old", "a2").value();
    // The rename stamps the current time, which is later than both seeded dates, so "old" now
    // comes first.
    EXPECT_NE(renamed.updated_at, "2024-01-01T00:00:00.000Z");
    EXPECT_EQ(order(), "old new ");
}

TEST_F(Conversations, PinMoveAndDeleteAudit)
{
    exec("INSERT INTO projects VALUES ('p1', 'app', '/app')");
    insert("c", "t", "2024-01-01T00:00:00.000Z");
    ASSERT_TRUE(db_pin_conversation(connection, "c", true));
    ASSERT_TRUE(db_pin_conversation(connection, "c", true)); // the row matches: still a change
    ASSERT_TRUE(db_pin_conversation(connection, "c", false));
    ASSERT_TRUE(db_move_conversation(connection, "c", "p1"));
    ASSERT_TRUE(db_move_conversation(connection, "c", std::nullopt));
    EXPECT_EQ(rows("SELECT project_id IS NULL, pinned FROM conversations"), "1|0");
    // A refused move writes no audit row, so the log below has six lines for the six calls that
    // succeeded.
    EXPECT_EQ(db_move_conversation(connection, "c", "nope").error().message(), "Choose a saved project folder.");
    ASSERT_TRUE(db_delete_conversation(connection, "c"));
    // Unpinning has an action name of its own, while moving into a project and moving out of one
    // are both logged as conversation.move.
    EXPECT_EQ(audit(),
        "user|conversation.pin|c|success\nuser|conversation.pin|c|success\nuser|conversation.unpin|c|success\n"
        "user|conversation.move|c|success\nuser|conversation.move|c|success\nuser|conversation.delete|c|success");
}

TEST_F(Conversations, UnknownIdsAreNotFoundAndStoreNothing)
{
    // The title "x" is a valid one, so the unknown id is the only reason left for a refusal.
    EXPECT_EQ(db_rename_conversation(connection, "nope", "x").error(), AppError::not_found());
    EXPECT_EQ(db_move_conversation(connection, "nope", std::nullopt).error(), AppError::not_found());
    EXPECT_EQ(db_pin_conversation(connection, "nope", true).error(), AppError::not_found());
    EXPECT_EQ(db_delete_conversation(connection, "nope").error(), AppError::not_found());
    EXPECT_EQ(rows("SELECT count(*) FROM audit_log"), "0");
    // The early returns must also end their transaction. SQLite does not allow BEGIN inside an
    // open transaction, so one left behind would block the next write on this connection.
    EXPECT_FALSE(connection.in_transaction());
    // The project lookup answers Database for a missing conversation.
    EXPECT_TRUE(load_conversation_with_project(connection, "nope").error().is(AppError::Kind::Database));
}

TEST_F(Conversations, DeleteTakesMessagesAndTheirIndexEntries)
{
    insert("c", "t", "2024-01-01T00:00:00.000Z");
    insert("keep", "t", "2024-01-01T00:00:00.000Z");
    insert_message("c", "zebra crossing");
    insert_message("keep", "zebra stripes");
    ASSERT_TRUE(db_delete_conversation(connection, "c"));
    EXPECT_EQ(rows("SELECT count(*) FROM messages WHERE conversation_id = 'c'"), "0");
    // Both messages contain the word, so a count of 1 shows that the deleted conversation's entry
    // left the index and the other stayed.
    EXPECT_EQ(rows("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'zebra'"), "1");
    // This special insert stores nothing: it makes FTS5 check its own index and report an error if
    // the structure is damaged.
    exec("INSERT INTO messages_fts(messages_fts) VALUES ('integrity-check')");
}

TEST_F(Conversations, DeleteAndMoveAreRefusedWhileTheStoreHoldsARunningReply)
{
    exec("INSERT INTO projects VALUES ('p1', 'app', '/app')");
    insert("c", "t", "2024-01-01T00:00:00.000Z");
    exec("UPDATE conversations SET project_id = 'p1' WHERE id = 'c'");
    // Both unfinished states must block. The reply is removed at the end of each pass, so the next
    // one can use the id 'r' again.
    for (std::string status : { "streaming", "pending" }) {
        exec("INSERT INTO messages(id, conversation_id, role, content, status) VALUES ('r', 'c', 'assistant', '', '"
            + status + "')");
        // Moving out of a project is otherwise allowed, so the unfinished reply is what stops it.
        EXPECT_EQ(db_move_conversation(connection, "c", std::nullopt).error().message(),
            "Stop this conversation's response before moving it.");
        EXPECT_EQ(db_delete_conversation(connection, "c").error().message(),
            "Stop this conversation's response before deleting it.");
        EXPECT_FALSE(connection.in_transaction());
        exec("DELETE FROM messages");
    }
    // After four refusals the conversation is still in its project and nothing has been logged.
    EXPECT_EQ(rows("SELECT project_id FROM conversations"), "p1");
    EXPECT_EQ(rows("SELECT count(*) FROM audit_log"), "0");
    // A failed reply has ended, so it blocks neither action.
    exec("INSERT INTO messages(id, conversation_id, role, content, status) VALUES ('r', 'c', 'assistant', '', "
         "'failed')");
    EXPECT_TRUE(db_move_conversation(connection, "c", std::nullopt));
    EXPECT_TRUE(db_delete_conversation(connection, "c"));
}

TEST_F(Conversations, LoadWithProject)
{
    exec("INSERT INTO projects VALUES ('p1', 'app', '/app')");
    insert("none", "t", "2024-01-01T00:00:00.000Z");
    insert("in", "t", "2024-01-01T00:00:00.000Z");
    exec("UPDATE conversations SET project_id = 'p1' WHERE id = 'in'");
    // A conversation without a project is a success holding nullopt; a conversation that does not
    // exist is an error instead.
    EXPECT_EQ(load_conversation_with_project(connection, "none").value(), std::nullopt);
    EXPECT_EQ(load_conversation_with_project(connection, "in").value(), (Project { "p1", "app", "/app" }));
}

TEST_F(Conversations, SearchByTitleAndMessageNewestFirst)
{
    insert("a", "Plan for Monday", "2024-01-01T00:00:00.000Z");
    insert("b", "Shopping", "2024-01-03T00:00:00.000Z");
    insert("c", "\xc3\x89t\xc3\xa9", "2024-01-02T00:00:00.000Z"); // "Été"
    insert("d", "tie", "2024-01-03T00:00:00.000Z"); // same time as b, inserted later
    insert_message("b", "remember the plan");
    insert_message("d", "caf\xc3\xa9 au lait");

    // "b" matches through its message and "a" through its title. One list holds both, ordered by
    // the conversation's time and not by where the match was.
    EXPECT_EQ(search("plan"), (std::vector<std::string> { "b", "a" }));
    EXPECT_EQ(search("  PLAN\t"), (std::vector<std::string> { "b", "a" }));
    // An empty query lists every conversation. "d" and "b" share a time, so the one inserted later
    // comes first.
    EXPECT_EQ(search(""), (std::vector<std::string> { "d", "b", "c", "a" }));
    // lower() folds ASCII only: "été" does not find the title "Été"...
    EXPECT_EQ(search("\xc3\xa9t\xc3\xa9"), (std::vector<std::string> {}));
    // ...but the message index folds case and diacritics.
    EXPECT_EQ(search("CAFE"), (std::vector<std::string> { "d" }));
    EXPECT_EQ(search("au lait"), (std::vector<std::string> { "d" }));
    EXPECT_EQ(search("lait au"), (std::vector<std::string> {})); // one phrase, in order
}

TEST_F(Conversations, SearchQueriesAreOnePhraseAndLimited)
{
    insert("q", R"(say "hi" now)", "2024-01-01T00:00:00.000Z");
    insert_message("q", R"(a"b AND OR NOT * ( ) : ^)");
    // The quotes are part of the searched text, and the title contains them in the same place.
    EXPECT_EQ(search(R"("hi")"), (std::vector<std::string> { "q" }));
    // As raw FTS5 expressions many of these would be operators or syntax errors. They have to be
    // taken as plain text, so the test asks only that the search succeeds, not what it finds.
    for (auto query : { R"(a"b)", R"(")", R"("")", "AND", "NOT *", "(", "x:y", "^", "NEAR(a b)" })
        EXPECT_TRUE(db_search_conversations(connection, query).has_value()) << query;

    constexpr auto message = "Use a search of at most 256 characters without control characters.";
    EXPECT_EQ(search_error("a\tb"), message);
    EXPECT_EQ(search_error("a\nb"), message);
    EXPECT_EQ(search_error(std::string("a\0b", 3)), message);
    EXPECT_EQ(search_error("a\x7f"), message);
    EXPECT_EQ(search_error("a\xc2\x9f"), message);
    // 256 characters of two bytes each make 512 bytes, so this limit counts characters too; one
    // more "x" goes over it.
    std::string e256;
    for (int i = 0; i < 256; ++i)
        e256 += "\xc3\xa9";
    EXPECT_TRUE(db_search_conversations(connection, e256).has_value());
    EXPECT_EQ(search_error(e256 + "x"), message);
    // The ends are trimmed before the checks: with its spaces and newline this query has 259
    // characters, yet it passes, though a newline between letters is refused above.
    EXPECT_TRUE(db_search_conversations(connection, "  " + e256 + "\n").has_value());
}

TEST_F(Conversations, SearchUsesTheFullTextIndex)
{
    std::string plan;
    // The plan is that of the SQL written here, not of a call to db_search_conversations, so a
    // change to the search query has to be repeated here. The parameters can stay unbound because
    // EXPLAIN QUERY PLAN does not run the query.
    auto statement = connection
                         .prepare("EXPLAIN QUERY PLAN SELECT id FROM conversations\n"
                                  "WHERE instr(lower(title), lower(?1)) > 0 OR id IN (\n"
                                  "SELECT m.conversation_id FROM messages_fts\n"
                                  "JOIN messages m ON m.rowid = messages_fts.rowid\n"
                                  "WHERE messages_fts MATCH ?2\n"
                                  ") ORDER BY updated_at DESC, rowid DESC")
                         .value();
    // Column 3 of each plan row is its readable description.
    while (statement.step().value())
        plan += statement.text(3).value() + "\n";
    // SQLite uses these words for a step that reads a virtual table, which here is messages_fts.
    EXPECT_NE(plan.find("VIRTUAL TABLE INDEX"), std::string::npos) << plan;
}

} // namespace
} // namespace lv::db
