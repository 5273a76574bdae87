// The store as the real harness program opens it from a temporary HOME.

#include "../db/store_fixture.hpp"
#include "db/sqlite.hpp"
#include "db/workspace_snapshot.hpp"
#include "support/harness_process.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace lv::app {
namespace {

using lv::testing::error_text;
using lv::testing::HarnessProcess;
using lv::testing::ok_value;
using lv::testing::TempFolder;

// The one text that readers and writers alike must answer once the database lock is poisoned.
constexpr auto unavailable = "The workspace is unavailable. Restart the app and try again.";

std::filesystem::path database_of(const TempFolder& home)
{
    return home / ".lumavell/data.db";
}

// Reads the store with a connection of its own, as a second process would.
std::string stored(const TempFolder& home, std::string_view sql)
{
    auto connection = db::Connection::open(database_of(home)).value();
    return db::testing::query(connection, sql);
}

// Everything a start could change: schema, version, journal mode and every row that exists at start.
std::string store_picture(const TempFolder& home)
{
    // Joins everything into one string, so two pictures can be compared with a single check.
    // ifnull is needed because SQLite's automatic indexes have no SQL text, and joining with NULL
    // would make the whole line NULL. Projects, permission rules and usage logs are not included.
    return stored(home, "SELECT type || ' ' || name || ' ' || ifnull(sql, '') FROM sqlite_master ORDER BY name") + "\n"
        + stored(home, "PRAGMA user_version") + "\n" + stored(home, "PRAGMA journal_mode") + "\n"
        + stored(home, "SELECT * FROM settings") + "\n" + stored(home, "SELECT * FROM skills ORDER BY rowid") + "\n"
        + stored(home, "SELECT * FROM conversations") + "\n" + stored(home, "SELECT * FROM messages") + "\n"
        + stored(home, "SELECT * FROM audit_log");
}

TEST(HarnessStore, FirstStartCreatesTheStoreAndASecondStartOpensItUnchanged)
{
    TempFolder home;
    {
        // The inner scope ends the first process before the files are inspected, so the checks see
        // what a finished run leaves behind.
        HarnessProcess harness(home.path());
        EXPECT_EQ(ok_value(harness.call("workspace_snapshot")).dump(),
            R"({"conversations":[],"projects":[],"schemaVersion":6,"theme":"rose-pine"})");
        EXPECT_EQ(harness.finish(), 0);
    }
    struct stat folder {
    }, file {};
    ASSERT_EQ(stat((home / ".lumavell").c_str(), &folder), 0);
    ASSERT_EQ(stat(database_of(home).c_str(), &file), 0);
    // The mask drops the file type bits. What remains must give access to the owner alone: 0700
    // for the folder and 0600 for the database.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0600u);

    EXPECT_EQ(stored(home, "PRAGMA user_version"), "6");
    EXPECT_EQ(stored(home, "PRAGMA journal_mode"), "wal");
    // The names are sorted in a subquery because group_concat follows the order of its input. The
    // messages_fts_ tables belong to FTS5, and with no messages_fts_content among them the index
    // keeps no copy of the message text. sqlite_sequence comes with an AUTOINCREMENT column.
    EXPECT_EQ(stored(home,
                  "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY "
                  "name)"),
        "audit_log,conversations,messages,messages_fts,messages_fts_config,messages_fts_data,messages_fts_docsize,"
        "messages_fts_idx,permission_rules,projects,settings,skills,sqlite_sequence,usage_logs");
    // Names starting with `sqlite_` are left out because SQLite creates those indexes itself for
    // keys and unique columns.
    EXPECT_EQ(stored(home,
                  "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'index' AND name "
                  "NOT LIKE 'sqlite_%' ORDER BY name)"),
        "conversations_by_project,messages_by_conversation,messages_by_parent");
    EXPECT_EQ(stored(home,
                  "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY "
                  "name)"),
        "audit_log_no_delete,audit_log_no_update,messages_fts_delete,messages_fts_insert,messages_fts_update");
    // Sorting by rowid checks the order in which the starter skills were inserted, which sorting
    // by name would hide.
    EXPECT_EQ(stored(home, "SELECT id, name, always_on FROM skills ORDER BY rowid"),
        "starter-verify|verify|0\nstarter-small-changes|small-changes|0\nstarter-plain-english|plain-english|0");
    EXPECT_EQ(stored(home, "SELECT key, value FROM settings"), "theme|rose-pine");
    EXPECT_EQ(stored(home, "SELECT count(*) FROM audit_log"), "0");

    auto before = store_picture(home);
    {
        HarnessProcess harness(home.path());
        ok_value(harness.call("workspace_snapshot"));
        EXPECT_EQ(harness.finish(), 0);
    }
    struct stat again { };
    ASSERT_EQ(stat(database_of(home).c_str(), &again), 0);
    // The same inode means that the second start opened the existing file and did not replace it
    // with an equal copy.
    EXPECT_EQ(again.st_ino, file.st_ino);
    EXPECT_EQ(store_picture(home), before);
}

TEST(HarnessStore, ANewerSchemaIsRefusedAndLeftAsItWas)
{
    TempFolder home;
    {
        HarnessProcess harness(home.path());
        // Leaves a conversation and its audit row in the store, so the later comparison would
        // notice lost data and not just a changed schema.
        ok_value(harness.call("create_conversation"));
        EXPECT_EQ(harness.finish(), 0);
    }
    {
        auto connection = db::Connection::open(database_of(home)).value();
        // One above version 6, which this build creates, so the smallest possible step ahead must
        // already be refused.
        ASSERT_TRUE(connection.execute("PRAGMA user_version = 7"));
    }
    auto before = store_picture(home);
    HarnessProcess harness(home.path());
    // No command is sent: the start itself has to fail and end the process with a non-zero code.
    EXPECT_NE(harness.finish(), 0);
    EXPECT_NE(harness.stderr_text().find("Failed to setup app: error encountered during setup hook: This workspace "
                                         "was created by a newer app. Update Lumavell to open it."),
        std::string::npos);
    // The picture contains the schema, the version and the journal mode, so a start that began to
    // migrate before refusing would show here.
    EXPECT_EQ(store_picture(home), before);
    EXPECT_EQ(stored(home, "PRAGMA user_version"), "7");
}

TEST(HarnessStore, StartUpFailsRepliesLeftUnfinished)
{
    TempFolder home;
    {
        // This first start creates the tables that the rows below are inserted into.
        HarnessProcess harness(home.path());
        ok_value(harness.call("workspace_snapshot"));
        EXPECT_EQ(harness.finish(), 0);
    }
    {
        auto connection = db::Connection::open(database_of(home)).value();
        // One reply in each of five states. The next start should change `streaming` and
        // `pending`, which can no longer finish, and leave the three finished states alone.
        ASSERT_TRUE(connection.execute(R"(INSERT INTO conversations(id, title) VALUES ('c', 't');
            INSERT INTO messages(id, conversation_id, role, content, status) VALUES
              ('s', 'c', 'assistant', 'partial', 'streaming'), ('p', 'c', 'assistant', '', 'pending'),
              ('d', 'c', 'assistant', 'done', 'complete'), ('f', 'c', 'assistant', '', 'failed'),
              ('x', 'c', 'assistant', '', 'cancelled'))"));
    }
    HarnessProcess harness(home.path());
    auto listed = ok_value(harness.call("list_messages", { { "conversationId", "c" } }));
    std::string statuses;
    for (auto& message : listed)
        statuses += message["id"].get<std::string>() + "=" + message["status"].get<std::string>() + " ";
    // The messages come back in insertion order, which makes s index 0 and f index 3 in the checks
    // that follow.
    EXPECT_EQ(statuses, "s=failed p=failed d=complete f=failed x=cancelled ");
    EXPECT_EQ(listed[0]["errorMessage"],
        "The app closed before this response finished. You can send a follow-up to continue.");
    // The text received before the interruption is kept; just the status and the error message
    // change.
    EXPECT_EQ(listed[0]["content"], "partial");
    // This reply had already failed before the start, so it must not be given the recovery
    // message.
    EXPECT_EQ(listed[3]["errorMessage"], nullptr);
    EXPECT_EQ(harness.finish(), 0);
    // Two rows for the two replies that were changed. Sorting by target puts p before s whatever
    // order they were recovered in.
    EXPECT_EQ(stored(home, "SELECT actor, action, target, result FROM audit_log ORDER BY target"),
        "system|chat.recover|p|interrupted\nsystem|chat.recover|s|interrupted");
}

TEST(HarnessStore, APoisonedDatabaseLockTouchesNothing)
{
    TempFolder home;
    HarnessProcess harness(home.path());
    auto id = ok_value(harness.call("create_conversation"))["id"];
    harness.take_events();
    // A line with no command that poisons the harness's database lock. It follows a successful
    // creation, so the store is known to have worked until then.
    harness.send_line({ { "poison", "db" } });
    // Still readable, since the lock lives in the harness process and this query uses a connection
    // of its own.
    auto audit_rows = stored(home, "SELECT count(*) FROM audit_log");
    // Reads are listed next to writes because a poisoned lock must stop both. The arguments are
    // valid, so a command that got past the lock would leave a visible change.
    for (auto [command, args] : std::initializer_list<std::pair<const char*, Json>> {
             { "workspace_snapshot", Json::object() },
             { "create_conversation", Json::object() },
             { "rename_conversation", { { "id", id }, { "title", "x" } } },
             { "delete_conversation", { { "id", id } } },
             { "set_theme", { { "theme", "rose-pine-moon" } } },
             { "search_conversations", { { "query", "x" } } },
             { "list_messages", { { "conversationId", id } } },
             { "list_permission_rules", Json::object() },
         })
        EXPECT_EQ(error_text(harness.call(command, args)), unavailable) << command;
    EXPECT_EQ(harness.take_events(), 0);
    // The process still answers and ends normally; a poisoned lock is not a crash.
    EXPECT_EQ(harness.finish(), 0);
    EXPECT_EQ(stored(home, "SELECT count(*) FROM audit_log"), audit_rows);
    EXPECT_EQ(stored(home, "SELECT title FROM conversations"), "New conversation");
    EXPECT_EQ(stored(home, "SELECT value FROM settings"), "rose-pine");
}

TEST(HarnessStore, KillingTheProcessMidWriteLosesNoAnsweredChange)
{
    TempFolder home;
    std::set<std::string> created;
    std::map<std::string, std::string> renamed;
    {
        HarnessProcess harness(home.path());
        ok_value(harness.call("workspace_snapshot"));
        // Keep many writes in flight, then kill the process while they run.
        constexpr int rounds = 200;
        std::map<int, std::string> pending_renames;
        int next_answers = 0;
        // Sends 400 commands without reading an answer, so the harness has a long queue to work
        // through when the reading starts.
        for (int i = 0; i < rounds; ++i) {
            harness.send("create_conversation");
            harness.send("search_conversations", { { "query", "no such title" } });
        }
        // Stops after 100 answers that carry an object, half the number of creations sent, so that
        // work is likely to be still under way at the kill.
        while (next_answers < rounds / 2) {
            auto line = harness.next_line();
            ASSERT_TRUE(line.has_value()) << harness.stderr_text();
            // Events arrive on the same stream and have no id, so they are passed over.
            if (!line->contains("id")) continue;
            if ((*line)["ok"] == true && (*line)["value"].is_object()) {
                std::string id = (*line)["value"]["id"];
                created.insert(id);
                int rename = harness.send("rename_conversation", { { "id", id }, { "title", "kept " + id } });
                pending_renames[rename] = id;
                ++next_answers;
            } else if (pending_renames.contains((*line)["id"].get<int>())) {
                ASSERT_EQ((*line)["ok"], true) << line->dump();
                renamed[pending_renames[(*line)["id"].get<int>()]]
                    = "kept " + pending_renames[(*line)["id"].get<int>()];
            }
        }
        harness.kill();
    }
    // With an empty set the loop below would check nothing and pass.
    ASSERT_FALSE(created.empty());
    // The first connection opened after the kill is the one that makes SQLite recover the
    // write-ahead log, so this also tests that recovery.
    EXPECT_EQ(stored(home, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(stored(home, "PRAGMA foreign_key_check"), "");
    {
        auto connection = db::Connection::open(database_of(home)).value();
        // Run on a connection of its own because the result is the success or failure of the
        // statement, not a row.
        ASSERT_TRUE(connection.execute("INSERT INTO messages_fts(messages_fts) VALUES ('integrity-check')"));
    }
    // An answered creation must be stored together with its audit row, and exactly once, even
    // though the process got no chance to shut down.
    for (auto& id : created) {
        EXPECT_EQ(stored(home, "SELECT count(*) FROM conversations WHERE id = '" + id + "'"), "1") << id;
        EXPECT_EQ(stored(home,
                      "SELECT count(*) FROM audit_log WHERE action = 'conversation.create' AND target = '" + id + "'"),
            "1");
    }
    for (auto& [id, title] : renamed)
        EXPECT_EQ(stored(home, "SELECT title FROM conversations WHERE id = '" + id + "'"), title);
    // Every stored conversation has its audit row: no change was half written.
    EXPECT_EQ(stored(home,
                  "SELECT count(*) FROM conversations WHERE id NOT IN (SELECT target FROM audit_log WHERE "
                  "action = 'conversation.create')"),
        "0");

    // The next start opens the store normally.
    HarnessProcess harness(home.path());
    auto snapshot = ok_value(harness.call("workspace_snapshot"));
    // At least, not exactly: a creation may have been committed without its answer being read
    // before the kill.
    EXPECT_GE(snapshot["conversations"].size(), created.size());
    EXPECT_EQ(harness.finish(), 0);
}

// The answer's line carries the snapshot's text as the record writes it, odd bytes and all.
TEST(HarnessStore, TheSnapshotLineHoldsTheRecordsText)
{
    TempFolder home;
    HarnessProcess harness(home.path());
    ok_value(harness.call("workspace_snapshot"));
    std::string record;
    {
        auto connection = db::Connection::open(database_of(home)).value();
        // The tab and the quotes are real characters in the stored values, so the JSON text has to
        // escape them.
        ASSERT_TRUE(connection.execute("INSERT INTO projects VALUES ('p', 'tab\tname', '/p \"q\"')"));
        auto insert
            = connection.prepare("INSERT INTO conversations(id, title, project_id) VALUES (?1, ?2, ?3)").value();
        // The title mixes a control character, the paragraph separator U+2029, a sequence that
        // would encode a value above U+10FFFF, and a four-byte sequence cut off after three bytes.
        // The last two are not valid UTF-8.
        insert.bind_all("c1", "\x01 \xE2\x80\xA9 \xF4\x90\x80\x80 \xF0\x9F\x98", "p");
        ASSERT_TRUE(insert.run());
        // The expected text is made in this process from the rows just written, before the harness
        // is asked for the same snapshot.
        record = dump_json(to_json(db::load_workspace_snapshot(connection).value()));
    }
    int id = harness.send("workspace_snapshot");
    // Compares the raw line, not parsed JSON, since parsing would hide differences in escaping,
    // key order or replaced bytes. It must also be the very next line, with no event before it.
    EXPECT_EQ(harness.next_text_line(), R"({"id":)" + std::to_string(id) + R"(,"ok":true,"value":)" + record + "}");
    EXPECT_EQ(harness.finish(), 0);
}

} // namespace
} // namespace lv::app
