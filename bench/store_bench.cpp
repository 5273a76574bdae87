// workspace_snapshot and search_conversations through the dispatcher over a store of 50,000
// conversations and 500,000 messages, each as a user's call goes: handed to handle_invoke and
// timed until its answer is written as the item the page is handed, on whatever thread the
// dispatcher runs it. Beside each, its floor: the snapshot's four statements run directly through
// SQLite and their rows written straight into the same item (checked byte for byte against the
// command's), and the search's statement stepped with every column read. Time is the process's
// CPU time, so a busy machine can preempt a run but not bill it for the wait. Each ratio is the
// median over alternating rounds; the program exits non-zero when one exceeds its limit.

#include "app/dispatcher.hpp"
#include "bench_support.hpp"
#include "db/database.hpp"
#include "host/bridge_protocol.hpp"
#include "state/app_state.hpp"
#include "support/temp_folder.hpp"
#include "util/json_text.hpp"

#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int conversation_count = 50000;
constexpr int message_count = 500000;
constexpr double snapshot_ratio = 1.2;
constexpr double search_ratio = 1.5;
constexpr int warm_up_rounds = 3;
constexpr int measured_rounds = 31;
constexpr const char* search_query = "lantern";
constexpr std::uint64_t call_id = 1;

constexpr const char* search_statement = "SELECT id FROM conversations\n"
                                         "WHERE instr(lower(title), lower(?1)) > 0 OR id IN (\n"
                                         "SELECT m.conversation_id FROM messages_fts\n"
                                         "JOIN messages m ON m.rowid = messages_fts.rowid\n"
                                         "WHERE messages_fts MATCH ?2\n"
                                         ") ORDER BY updated_at DESC, rowid DESC";

// Conversations with an equal share of the messages; one message in a thousand mentions the search word.
constexpr std::string_view fill_template = R"sql(
BEGIN;
INSERT INTO projects(id, name, path) VALUES ('p1', 'app', '/home/me/app'), ('p2', 'site', '/home/me/site');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {conversations})
INSERT INTO conversations(id, title, created_at, updated_at, project_id, pinned)
SELECT printf('%08d-0000-4000-8000-000000000000', i),
       'Conversation ' || i || ' about ' || CASE i % 5 WHEN 0 THEN 'the build' WHEN 1 THEN 'tests'
           WHEN 2 THEN 'a release plan' WHEN 3 THEN 'the parser' ELSE 'docs' END,
       strftime('%Y-%m-%dT%H:%M:%fZ', 'now', printf('-%d seconds', i)),
       strftime('%Y-%m-%dT%H:%M:%fZ', 'now', printf('-%d seconds', (i * 7919) % {conversations})),
       CASE i % 3 WHEN 0 THEN 'p1' WHEN 1 THEN 'p2' ELSE NULL END,
       i % 13 = 0
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {messages})
INSERT INTO messages(id, conversation_id, role, content, status)
SELECT printf('m%07d', i), printf('%08d-0000-4000-8000-000000000000', (i - 1) / {per_conversation} + 1),
       CASE i % 2 WHEN 1 THEN 'user' ELSE 'assistant' END,
       'Please look at module w' || (i * 7919 % 50000) || ' and the helper w' || (i * 104729 % 50000)
           || CASE WHEN i % 1000 = 0 THEN ' near the lantern' ELSE '' END
           || ' before we ship; the tests in suite w' || (i % 977) || ' still fail on the second run.',
       'complete'
FROM n;
COMMIT;
)sql";

std::string fill_statements()
{
    std::string sql(fill_template);
    auto replace = [&](std::string_view key, int value) {
        for (auto at = sql.find(key); at != std::string::npos; at = sql.find(key))
            sql.replace(at, key.size(), std::to_string(value));
    };
    replace("{conversations}", conversation_count);
    replace("{messages}", message_count);
    replace("{per_conversation}", message_count / conversation_count);
    return sql;
}

class NullHost : public lv::host::AppHandle {
public:
    void emit(std::string_view, const lv::RecordJson&) override { }
    std::optional<std::filesystem::path> pick_folder(const lv::host::FolderDialog&) override { return std::nullopt; }
    std::optional<std::vector<std::filesystem::path>> pick_files(const lv::host::FileDialog&) override
    {
        return std::nullopt;
    }
};

// Writes the answer as the page's item, as the window's responder does, from whichever thread
// answers, and lets the caller wait for it.
class KeepingResponder : public lv::app::Responder {
public:
    void resolve(lv::RecordJson value) override { keep(lv::host::result_item(call_id, true, value)); }
    void resolve_text(lv::JsonText json) override
    {
        keep(lv::host::result_item_from_text(call_id, true, std::move(json)));
    }
    void reject(lv::RecordJson error) override
    {
        std::fprintf(stderr, "command failed: %s\n", lv::dump_json(error).c_str());
        std::abort();
    }

    std::string wait()
    {
        std::unique_lock lock(mutex_);
        answered_.wait(lock, [this] { return kept_.has_value(); });
        return std::move(*kept_);
    }

private:
    void keep(std::string item)
    {
        std::lock_guard lock(mutex_);
        kept_ = std::move(item);
        answered_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable answered_;
    std::optional<std::string> kept_;
};

struct Store {
    lv::testing::TempFolder home;
    std::unique_ptr<lv::AppState> state;
    NullHost host;

    Store()
    {
        auto path = home / ".lumavell/data.db";
        {
            // Filled on a connection of its own, so the measured one starts as the app's would.
            auto filling = lv::db::open_database(path);
            if (!filling) throw std::runtime_error(filling.error().message);
            if (!filling->execute(fill_statements())) throw std::runtime_error(filling->last_error());
        }
        auto connection = lv::db::open_database(path);
        if (!connection) throw std::runtime_error(connection.error().message);
        state = std::move(lv::new_app_state(std::move(*connection)).value());
    }
};

Store& store()
{
    static Store instance;
    return instance;
}

// CPU time of the whole process in milliseconds: the dispatcher's pool threads count.
double process_milliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Sample {
    double ms;
    std::size_t bytes; // of the page's item
};

// One call through the dispatcher until its item is written. Handing the item to the page and
// freeing it are not timed.
Sample time_command(const char* name, const lv::Json& args, std::string* item = nullptr)
{
    auto responder = std::make_shared<KeepingResponder>();
    lv::app::CommandCall call;
    call.name = name;
    call.args = args;
    call.responder = responder;
    double start = process_milliseconds();
    lv::app::handle_invoke(store().host, *store().state, std::move(call));
    std::string kept = responder->wait();
    double spent = process_milliseconds() - start;
    std::size_t bytes = kept.size();
    if (item) *item = std::move(kept);
    return { spent, bytes };
}

// The command's own connection, so both sides read through the same page cache; nothing else
// uses it while a floor runs.
sqlite3* raw_connection()
{
    return (*store().state->db.lock().value()).handle();
}

sqlite3_stmt* prepared(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
    return statement;
}

std::string_view column_text(sqlite3_stmt* statement, int column)
{
    auto data = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return { data, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)) };
}

void append_member(std::string& out, const char* head, std::string_view text)
{
    out += head;
    lv::append_json_string(out, text);
}

// The snapshot's statements stepped directly, each row written into the page's item as it is read.
Sample snapshot_floor(std::string* item = nullptr, std::size_t room = 0)
{
    double start = process_milliseconds();
    sqlite3* db = raw_connection();
    std::string out = R"({"t":"r","id":1,"ok":true,"v":{"conversations":[)";
    out.reserve(room);
    sqlite3_stmt* conversations = prepared(db,
        "SELECT id, title, created_at, updated_at, project_id, pinned FROM conversations ORDER BY updated_at DESC, "
        "rowid DESC");
    for (bool first = true; sqlite3_step(conversations) == SQLITE_ROW; first = false) {
        if (!first) out.push_back(',');
        append_member(out, R"({"id":)", column_text(conversations, 0));
        append_member(out, R"(,"title":)", column_text(conversations, 1));
        append_member(out, R"(,"createdAt":)", column_text(conversations, 2));
        append_member(out, R"(,"updatedAt":)", column_text(conversations, 3));
        if (sqlite3_column_type(conversations, 4) == SQLITE_NULL)
            out += R"(,"projectId":null)";
        else
            append_member(out, R"(,"projectId":)", column_text(conversations, 4));
        out += sqlite3_column_int64(conversations, 5) != 0 ? R"(,"pinned":true})" : R"(,"pinned":false})";
    }
    sqlite3_finalize(conversations);
    sqlite3_stmt* theme = prepared(db, "SELECT value FROM settings WHERE key = 'theme'");
    sqlite3_step(theme);
    std::string theme_id(column_text(theme, 0));
    sqlite3_finalize(theme);
    sqlite3_stmt* version = prepared(db, "PRAGMA user_version");
    sqlite3_step(version);
    std::int64_t schema_version = sqlite3_column_int64(version, 0);
    sqlite3_finalize(version);
    out += R"(],"projects":[)";
    sqlite3_stmt* projects = prepared(db, "SELECT id, name, path FROM projects ORDER BY rowid");
    for (bool first = true; sqlite3_step(projects) == SQLITE_ROW; first = false) {
        if (!first) out.push_back(',');
        append_member(out, R"({"id":)", column_text(projects, 0));
        append_member(out, R"(,"name":)", column_text(projects, 1));
        append_member(out, R"(,"path":)", column_text(projects, 2));
        out.push_back('}');
    }
    sqlite3_finalize(projects);
    append_member(out, R"(],"theme":)", theme_id);
    out += R"(,"schemaVersion":)";
    lv::append_json_integer(out, schema_version);
    out += "}}";
    double spent = process_milliseconds() - start;
    std::size_t bytes = out.size();
    if (item) *item = std::move(out);
    benchmark::DoNotOptimize(out);
    return { spent, bytes };
}

// Steps the search's statement to its end, touching every column the way a reader of the rows would.
Sample search_floor()
{
    double start = process_milliseconds();
    sqlite3_stmt* statement = prepared(raw_connection(), search_statement);
    std::string phrase = std::string("\"") + search_query + "\"";
    sqlite3_bind_text(statement, 1, search_query, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, phrase.c_str(), -1, SQLITE_TRANSIENT);
    std::size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
        bytes += column_text(statement, 0).size();
    sqlite3_finalize(statement);
    benchmark::DoNotOptimize(bytes);
    return { process_milliseconds() - start, bytes };
}

} // namespace

int main()
{
    store(); // the fill is not measured
    std::printf("%d conversations, %d messages\n\n", conversation_count, message_count);

    // The floor must write what the command answers.
    std::string answer, floor_answer;
    std::size_t answer_bytes = time_command("workspace_snapshot", lv::Json::object(), &answer).bytes;
    snapshot_floor(&floor_answer, answer_bytes);
    if (answer != floor_answer) {
        std::fprintf(stderr, "the floor's snapshot differs from the command's\n");
        return 1;
    }
    answer.clear();
    answer.shrink_to_fit();

    bool within = true;
    auto snapshot = lv::bench::alternate(
        warm_up_rounds, measured_rounds, [] { return time_command("workspace_snapshot", lv::Json::object()); },
        [answer_bytes] { return snapshot_floor(nullptr, answer_bytes); });
    within = lv::bench::report({ "workspace_snapshot, process CPU time until the page's item is written", "command",
                                   "sqlite and JSON", "ms", snapshot_ratio },
                 lv::bench::figure(snapshot, &Sample::ms))
        && within;
    std::printf("  answer: %zu bytes (%.1f MiB) for %d conversations\n\n", answer_bytes,
        static_cast<double>(answer_bytes) / (1024.0 * 1024.0), conversation_count);

    auto search = lv::bench::alternate(
        warm_up_rounds, measured_rounds,
        [] {
            return time_command("search_conversations", { { "query", search_query } });
        },
        search_floor);
    within = lv::bench::report({ std::string("search_conversations \"") + search_query + "\", process CPU time",
                                   "command", "sqlite", "ms", search_ratio },
                 lv::bench::figure(search, &Sample::ms))
        && within;
    std::printf("%s\n", within ? "every ratio within its limit" : "FAILED");
    return within ? 0 : 1;
}
