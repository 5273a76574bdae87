#include "db/workspace_snapshot.hpp"

#include "db/record_object.hpp"
#include "util/try.hpp"

#include <algorithm>
#include <array>

namespace lv::db {

namespace {

constexpr std::array<std::string_view, 3> theme_ids = { "rose-pine", "rose-pine-moon", "rose-pine-dawn" };
constexpr std::string_view default_theme = "rose-pine";
constexpr std::string_view theme_message = "Choose a supported Rosé Pine theme.";

constexpr std::array<std::string_view, 4> snapshot_keys = { "conversations", "projects", "theme", "schemaVersion" };

bool is_theme_id(std::string_view theme)
{
    return std::find(theme_ids.begin(), theme_ids.end(), theme) != theme_ids.end();
}

struct SnapshotSettings {
    std::string theme;
    std::int64_t schema_version = 0;
};

// The four statements in order. Each conversation row goes to `conversation` and each project row
// to `project` while the statement stands on it; the theme and version come back.
template <class ConversationRow, class ProjectRow>
AppResult<SnapshotSettings> read_snapshot(Connection& connection, ConversationRow&& conversation, ProjectRow&& project)
{
    SnapshotSettings settings;
    {
        auto statement = TRY(connection.prepare("SELECT id, title, created_at, updated_at, project_id, pinned FROM "
                                                "conversations ORDER BY updated_at DESC, rowid DESC"));
        while (TRY(statement.step()))
            TRY_VOID(conversation(statement));
    }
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

// Appends each row to a JSON array as it is read, for the rows of read_snapshot.
class ArrayText {
public:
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

// A conversation with uuid ids, ISO timestamps and a short title takes about this much text.
constexpr std::size_t conversation_room = 256;
// The keys, the projects, the theme and the version.
constexpr std::size_t rest_room = 4096;

// Room for the whole answer, so that it is not copied as it grows: counting the rows costs far
// less than copying what they are written as.
AppResult<std::size_t> snapshot_room(Connection& connection)
{
    auto statement = TRY(connection.prepare("SELECT count(*) FROM conversations"));
    if (!TRY(statement.step())) return std::unexpected(AppError::database("count returned no row"));
    return static_cast<std::size_t>(TRY(statement.integer(0))) * conversation_room + rest_room;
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

AppResult<WorkspaceSnapshot> load_workspace_snapshot(Connection& connection)
{
    WorkspaceSnapshot snapshot;
    auto settings = TRY(read_snapshot(
        connection,
        [&](const Statement& row) -> AppResult<void> {
            snapshot.conversations.push_back(TRY(map_conversation_row(row)));
            return {};
        },
        [&](const Statement& row) -> AppResult<void> {
            snapshot.projects.push_back(TRY(read_project_row(row)));
            return {};
        }));
    snapshot.theme = std::move(settings.theme);
    snapshot.schema_version = settings.schema_version;
    return snapshot;
}

AppResult<JsonText> write_workspace_snapshot(Connection& connection)
{
    static const auto heads = member_heads(snapshot_keys);
    JsonText json;
    std::string& out = json.text;
    out.reserve(TRY(snapshot_room(connection)));
    out += heads[0];
    // The projects are read after the conversations but before the theme, so they wait aside.
    std::string project_text;
    ArrayText conversations(out, append_conversation_row_json);
    ArrayText projects(project_text, append_project_row_json);
    auto settings = TRY(read_snapshot(connection, conversations, projects));
    conversations.close();
    projects.close();
    out += heads[1];
    out += project_text;
    out += heads[2];
    append_json_string(out, settings.theme);
    out += heads[3];
    append_json_integer(out, settings.schema_version);
    out.push_back('}');
    return json;
}

AppResult<void> store_theme(Connection& connection, std::string_view theme)
{
    if (!is_theme_id(theme)) return std::unexpected(AppError::validation(std::string(theme_message)));
    auto statement = TRY(connection.prepare(
        "INSERT INTO settings(key, value) VALUES ('theme', ?1) ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
    statement.bind_all(theme);
    return statement.run();
}

} // namespace lv::db
