/*
 * Builds the workspace snapshot, which holds the conversations, projects, theme and schema
 * version, and stores the theme. One path loads typed records that to_json turns into a JSON
 * value. The other writes each row as JSON text while it is read: read_snapshot_rows gathers the
 * pieces page by page in rowid order, then write_snapshot_rows sorts and joins them without
 * touching the database. Both take the projects, theme and version from read_settings, and both
 * must give the conversations in the same order.
 */
#include "db/workspace_snapshot.hpp"

#include "db/record_object.hpp"
#include "util/try.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace lv::db {

namespace {

constexpr std::array<std::string_view, 3> theme_ids = { "rose-pine", "rose-pine-moon", "rose-pine-dawn" };
constexpr std::string_view default_theme = "rose-pine";
constexpr std::string_view theme_message = "Choose a supported Rosé Pine theme.";

// The order matters: to_json and write_snapshot_rows both pick keys by position, so a moved entry
// would put a value under the wrong name.
constexpr std::array<std::string_view, 4> snapshot_keys = { "conversations", "projects", "theme", "schemaVersion" };

bool is_theme_id(std::string_view theme)
{
    return std::find(theme_ids.begin(), theme_ids.end(), theme) != theme_ids.end();
}

struct SnapshotSettings {
    std::string theme;
    std::int64_t schema_version = 0;
};

constexpr std::string_view conversations_table = "conversations";

// Statements 2 to 4 of the snapshot: the theme, the version and each project row, which goes to
// `project` while the statement stands on it.
template <class ProjectRow> AppResult<SnapshotSettings> read_settings(Connection& connection, ProjectRow&& project)
{
    SnapshotSettings settings;
    {
        // A missing row would otherwise keep the page from ever loading; it reads as the default.
        auto statement = TRY(connection.prepare("SELECT value FROM settings WHERE key = 'theme'"));
        std::string stored = TRY(statement.step()) ? TRY(statement.text(0)) : std::string();
        settings.theme = is_theme_id(stored) ? stored : std::string(default_theme);
    }
    {
        auto statement = TRY(connection.prepare("PRAGMA user_version"));
        if (!TRY(statement.step())) return std::unexpected(AppError::database("user_version returned no row"));
        settings.schema_version = TRY(statement.integer(0));
    }
    {
        auto statement = TRY(connection.prepare("SELECT id, name, path FROM projects ORDER BY rowid"));
        while (TRY(statement.step()))
            TRY_VOID(project(statement));
    }
    return settings;
}

// Appends each row to a JSON array as it is read.
class ArrayText {
public:
    // The opening bracket is written at once, so a table without rows still gives "[]". The caller
    // must call close() after the last row, since nothing else writes the closing bracket.
    ArrayText(std::string& out, AppResult<void> (*append_row)(std::string&, const Statement&))
        : out_(out)
        , append_row_(append_row)
    {
        out_.push_back('[');
    }
    AppResult<void> operator()(const Statement& row)
    {
        if (rows_++ > 0) out_.push_back(',');
        return append_row_(out_, row);
    }
    void close() { out_.push_back(']'); }

private:
    std::string& out_;
    AppResult<void> (*append_row_)(std::string&, const Statement&);
    std::size_t rows_ = 0;
};

// A conversation with uuid ids, ISO timestamps and a short title takes about this much text, and
// its updated_at this much.
constexpr std::size_t conversation_room = 256;
constexpr std::size_t timestamp_room = 24;

// Room for the conversations, so that their text is not copied as it grows: counting the rows
// costs far less than copying what they are written as.
AppResult<void> reserve_conversations(Connection& connection, SnapshotRows& rows)
{
    auto statement = TRY(connection.prepare("SELECT count(*) FROM conversations"));
    if (!TRY(statement.step())) return std::unexpected(AppError::database("count returned no row"));
    auto count = static_cast<std::size_t>(TRY(statement.integer(0)));
    // These are estimates and not limits: 1,000 rows reserve 256,000 bytes of row text and 24,000
    // of keys, and longer rows only make the strings grow.
    rows.conversations.reserve(count);
    rows.conversation_text.reserve(count * conversation_room);
    rows.keys.reserve(count * timestamp_room);
    return {};
}

// Rows per page: a page holds the lock for about a millisecond.
constexpr std::int64_t page_rows = 1000;
// Rowids may be negative, so the first page starts at the lowest 64-bit value and not at 0 or 1.
constexpr std::int64_t first_rowid = std::numeric_limits<std::int64_t>::min();

// The rows from rowid `from` on, at most a page of them, in rowid order. Answers where the next
// page starts, or none after the last.
AppResult<std::optional<std::int64_t>> read_page(Connection& connection, std::int64_t from, SnapshotRows& rows)
{
    // Starting from a rowid lets SQLite seek straight to the page, where an OFFSET would walk past
    // the earlier rows again. The statement is released on return, so no read stays open between
    // pages.
    auto statement = TRY(connection.prepare("SELECT id, title, created_at, updated_at, project_id, pinned, rowid FROM "
                                            "conversations WHERE rowid >= ?1 ORDER BY rowid LIMIT ?2"));
    statement.bind_all(from, page_rows);
    std::int64_t read = 0;
    std::int64_t last = from;
    while (TRY(statement.step())) {
        std::size_t text_at = rows.conversation_text.size();
        TRY_VOID(append_conversation_row_json(rows.conversation_text, statement));
        auto key = TRY(statement.text_view(3));
        last = TRY(statement.integer(6));
        // Positions are stored instead of views because the strings may move as they grow. The key
        // is appended afterwards, so keys.size() is still its start: after a first row of 200
        // bytes with a 24-byte key, a second of 180 bytes gets text_at 200, text_size 180 and
        // key_at 24.
        rows.conversations.push_back(
            { last, text_at, rows.conversation_text.size() - text_at, rows.keys.size(), key.size() });
        rows.keys += key;
        ++read;
    }
    // A short page is the last one. With 2,500 rows the pages hold 1,000, 1,000 and 500; with
    // exactly 1,000, a second, empty page ends the read. The check for the highest rowid keeps
    // last + 1 from overflowing.
    if (read < page_rows || last == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    return last + 1;
}

AppResult<void> read_conversations(Connection& connection, const BetweenPages& between_pages, SnapshotRows& rows)
{
    std::uint64_t changes = connection.table_changes(conversations_table);
    bool pausing = static_cast<bool>(between_pages);
    std::optional<std::int64_t> from = first_rowid;
    while ((from = TRY(read_page(connection, *from, rows)))) {
        if (!pausing) continue;
        TRY_VOID(between_pages());
        if (connection.table_changes(conversations_table) == changes) continue;
        // Rows read before the change and after it would not make one moment's list.
        rows.conversations.clear();
        rows.conversation_text.clear();
        rows.keys.clear();
        // The second pass runs without pauses, so there is at most one restart and steady changes
        // cannot keep the read from ending.
        pausing = false;
        from = first_rowid;
    }
    return {};
}

} // namespace

RecordJson to_json(const WorkspaceSnapshot& snapshot)
{
    RecordJson conversations = RecordJson::array();
    conversations.get_ref<RecordJson::array_t&>().reserve(snapshot.conversations.size());
    for (const auto& conversation : snapshot.conversations)
        conversations.push_back(to_json(conversation));
    RecordJson projects = RecordJson::array();
    projects.get_ref<RecordJson::array_t&>().reserve(snapshot.projects.size());
    for (const auto& project : snapshot.projects)
        projects.push_back(to_json(project));

    RecordJson json = record_object(4);
    json[snapshot_keys[0]] = std::move(conversations);
    json[snapshot_keys[1]] = std::move(projects);
    json[snapshot_keys[2]] = snapshot.theme;
    json[snapshot_keys[3]] = snapshot.schema_version;
    return json;
}

// The query does the sorting here: latest updated_at first, and the higher rowid first among equal
// times.
AppResult<WorkspaceSnapshot> load_workspace_snapshot(Connection& connection)
{
    WorkspaceSnapshot snapshot;
    {
        auto statement = TRY(connection.prepare("SELECT id, title, created_at, updated_at, project_id, pinned FROM "
                                                "conversations ORDER BY updated_at DESC, rowid DESC"));
        while (TRY(statement.step()))
            snapshot.conversations.push_back(TRY(map_conversation_row(statement)));
    }
    auto settings = TRY(read_settings(connection, [&](const Statement& row) -> AppResult<void> {
        snapshot.projects.push_back(TRY(read_project_row(row)));
        return {};
    }));
    snapshot.theme = std::move(settings.theme);
    snapshot.schema_version = settings.schema_version;
    return snapshot;
}

AppResult<SnapshotRows> read_snapshot_rows(Connection& connection, const BetweenPages& between_pages)
{
    SnapshotRows rows;
    TRY_VOID(reserve_conversations(connection, rows));
    TRY_VOID(read_conversations(connection, between_pages, rows));
    ArrayText projects(rows.project_text, append_project_row_json);
    auto settings = TRY(read_settings(connection, projects));
    projects.close();
    rows.theme = std::move(settings.theme);
    rows.schema_version = settings.schema_version;
    return rows;
}

JsonText write_snapshot_rows(SnapshotRows rows)
{
    static const auto heads = member_heads(snapshot_keys);
    auto& conversations = rows.conversations;
    // The order of "ORDER BY updated_at DESC, rowid DESC": texts compare byte by byte, a prefix first.
    std::string_view keys = rows.keys;
    // Only the small position records move, not the texts they point to. Rowids differ between
    // rows, so no two compare equal and the order is the same on each run. Keys "a", "b" and "ab"
    // come out as "b", "ab", "a".
    std::sort(conversations.begin(), conversations.end(),
        [keys](const SnapshotRows::ConversationText& a, const SnapshotRows::ConversationText& b) {
            int order = keys.substr(a.key_at, a.key_size).compare(keys.substr(b.key_at, b.key_size));
            return order != 0 ? order > 0 : a.rowid > b.rowid;
        });

    JsonText json;
    std::string& out = json.text;
    // One byte per conversation covers the commas. The last 64 cover the brackets, the closing
    // brace and the version, which take at most 2 + 1 + 20 = 23 bytes.
    std::size_t room = rows.conversation_text.size() + conversations.size() + rows.project_text.size()
        + json_string_room(rows.theme.size()) + 64;
    for (const auto& head : heads)
        room += head.size();
    out.reserve(room);
    // Nothing below writes the opening brace, the member names or the commas between members, so
    // heads must supply them.
    out += heads[0];
    out.push_back('[');
    const char* text = rows.conversation_text.data();
    for (std::size_t i = 0; i < conversations.size(); ++i) {
        if (i > 0) out.push_back(',');
        out.append(text + conversations[i].text_at, conversations[i].text_size);
    }
    out.push_back(']');
    out += heads[1];
    out += rows.project_text;
    out += heads[2];
    append_json_string(out, rows.theme);
    out += heads[3];
    append_json_integer(out, rows.schema_version);
    out.push_back('}');
    return json;
}

AppResult<JsonText> write_workspace_snapshot(Connection& connection)
{
    return write_snapshot_rows(TRY(read_snapshot_rows(connection)));
}

AppResult<void> store_theme(Connection& connection, std::string_view theme)
{
    // Checking first keeps an unknown id out of the table, where read_settings would quietly show
    // the default in its place.
    if (!is_theme_id(theme)) return std::unexpected(AppError::validation(std::string(theme_message)));
    // The upsert relies on key being unique; it adds the row on first use and overwrites it after
    // that, so there is one theme row.
    auto statement = TRY(connection.prepare(
        "INSERT INTO settings(key, value) VALUES ('theme', ?1) ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    statement.bind_all(theme);
    return statement.run();
}

} // namespace lv::db
