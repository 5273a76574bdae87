// search_conversations and workspace_snapshot through the dispatcher over a large store, beside
// the same SQL run directly through SQLite (prepared, stepped and every column read). The command
// runs until its answer is written as the item the page is handed. Each ratio is the median over
// rounds of one command run and one run of its SQL; the program exits non-zero when one exceeds
// its command's limit.

#include "app/dispatcher.hpp"
#include "db/database.hpp"
#include "host/bridge_protocol.hpp"
#include "state/app_state.hpp"
#include "support/temp_folder.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int conversation_count = 10000;
constexpr int message_count = 200000;
constexpr double snapshot_ratio = 1.2;
constexpr double search_ratio = 1.5;
constexpr int warm_up_rounds = 3;
constexpr int measured_rounds = 61;
constexpr const char* search_query = "lantern";

constexpr const char* snapshot_statements[] = {
    "SELECT id, title, created_at, updated_at, project_id, pinned FROM conversations ORDER BY updated_at DESC, rowid "
    "DESC",
    "SELECT value FROM settings WHERE key = 'theme'",
    "PRAGMA user_version",
    "SELECT id, name, path FROM projects ORDER BY rowid",
};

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
       strftime('%Y-%m-%dT%H:%M:%fZ', 'now', printf('-%d seconds', i)),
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

// Writes the answer as the page's item, as the window's responder does.
class KeepingResponder : public lv::app::Responder {
public:
    void resolve(lv::RecordJson value) override { kept = lv::host::result_item(1, true, value); }
    void resolve_text(lv::JsonText json) override { kept = lv::host::result_item_from_text(1, true, std::move(json)); }
    void reject(lv::RecordJson error) override
    {
        std::fprintf(stderr, "command failed: %s\n", lv::dump_json(error).c_str());
        std::abort();
    }
    std::string kept;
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

// CPU time of this thread in milliseconds: a busy machine can preempt a run, but not bill it for
// the time it waited.
double thread_milliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One run of the command until its item is written, in milliseconds. Handing the item to the
// page and freeing it are not timed.
double time_command(const char* name, const lv::Json& args)
{
    auto responder = std::make_shared<KeepingResponder>();
    lv::app::CommandCall call;
    call.name = name;
    call.args = args;
    call.responder = responder;
    double start = thread_milliseconds();
    lv::app::handle_invoke(store().host, *store().state, std::move(call));
    benchmark::DoNotOptimize(responder->kept.size());
    return thread_milliseconds() - start;
}

// The command's own connection, so both sides read through the same page cache.
sqlite3* raw_connection()
{
    return (*store().state->db.lock().value()).handle();
}

// Steps a statement to its end, touching every column the way a reader of the rows would.
std::size_t run_raw(sqlite3* db, const char* sql, const std::vector<std::string>& parameters = {})
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
    for (std::size_t i = 0; i < parameters.size(); ++i)
        sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].c_str(), -1, SQLITE_TRANSIENT);
    std::size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            if (sqlite3_column_type(statement, column) == SQLITE_INTEGER) {
                bytes += static_cast<std::size_t>(sqlite3_column_int64(statement, column));
            } else {
                benchmark::DoNotOptimize(sqlite3_column_text(statement, column));
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            }
        }
    }
    sqlite3_finalize(statement);
    return bytes;
}

double time_queries(const std::vector<const char*>& statements, const std::vector<std::string>& parameters = {})
{
    double start = thread_milliseconds();
    for (auto sql : statements)
        benchmark::DoNotOptimize(run_raw(raw_connection(), sql, parameters));
    return thread_milliseconds() - start;
}

struct Comparison {
    const char* command;
    lv::Json args;
    std::vector<const char*> statements;
    std::vector<std::string> parameters;
    double allowed_ratio;
};

struct Round {
    double command, query;
};

// The command, then its SQL, round after round, so a busy machine slows both alike.
std::vector<Round> measure(const Comparison& comparison)
{
    std::vector<Round> rounds;
    for (int round = 0; round < warm_up_rounds + measured_rounds; ++round) {
        double command = time_command(comparison.command, comparison.args);
        double query = time_queries(comparison.statements, comparison.parameters);
        if (round >= warm_up_rounds) rounds.push_back({ command, query });
    }
    return rounds;
}

// The value at fraction `at` (0 the least, 1 the greatest) of the values in order.
double quantile(std::vector<double> values, double at)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(at * static_cast<double>(values.size() - 1) + 0.5)];
}

template <class Field> std::vector<double> each(const std::vector<Round>& rounds, Field field)
{
    std::vector<double> values;
    for (const auto& round : rounds)
        values.push_back(field(round));
    return values;
}

} // namespace

int main()
{
    store(); // the fill is not measured
    std::vector<Comparison> comparisons = {
        { "workspace_snapshot", lv::Json::object(), { std::begin(snapshot_statements), std::end(snapshot_statements) },
            {}, snapshot_ratio },
        { "search_conversations", { { "query", search_query } }, { search_statement },
            { search_query, std::string("\"") + search_query + "\"" }, search_ratio },
    };

    bool within = true;
    std::printf("%d conversations, %d messages; %d rounds of command then sqlite\n", conversation_count, message_count,
        measured_rounds);
    std::printf("%-22s %14s %14s %7s %15s %6s\n", "command", "command median", "sqlite median", "ratio",
        "ratio quartiles", "limit");
    for (auto& comparison : comparisons) {
        auto rounds = measure(comparison);
        auto ratios = each(rounds, [](const Round& r) { return r.command / r.query; });
        double ratio = quantile(ratios, 0.5);
        bool fits = ratio <= comparison.allowed_ratio;
        std::printf("%-22s %11.3f ms %11.3f ms %7.3f %7.3f-%-7.3f %6.2f%s\n", comparison.command,
            quantile(each(rounds, [](const Round& r) { return r.command; }), 0.5),
            quantile(each(rounds, [](const Round& r) { return r.query; }), 0.5), ratio, quantile(ratios, 0.25),
            quantile(ratios, 0.75), comparison.allowed_ratio, fits ? "" : "  TOO SLOW");
        if (!fits) within = false;
    }
    std::printf("%s\n", within ? "every ratio within its limit" : "FAILED");
    return within ? 0 : 1;
}
