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

bool is_theme_id(std::string_view theme)
{
    return std::find(theme_ids.begin(), theme_ids.end(), theme) != theme_ids.end();
}

// The one writer of the snapshot object, given its conversations already written.
RecordJson snapshot_object(
    RecordJson conversations, const std::vector<Project>& project_list, std::string theme, std::int64_t version)
{
    RecordJson projects = RecordJson::array();
    projects.get_ref<RecordJson::array_t&>().reserve(project_list.size());
    for (const auto& project : project_list)
        projects.push_back(to_json(project));

    RecordJson json = record_object(4);
    json["conversations"] = std::move(conversations);
    json["projects"] = std::move(projects);
    json["theme"] = std::move(theme);
    json["schemaVersion"] = version;
    return json;
}

RecordJson empty_array(std::size_t room)
{
    RecordJson array = RecordJson::array();
    array.get_ref<RecordJson::array_t&>().reserve(room);
    return array;
}

struct SnapshotRest {
    std::vector<Project> projects;
    std::string theme;
    std::int64_t schema_version = 0;
};

// The four statements in order; each conversation row goes to `take` as soon as it is read.
template <class Take> AppResult<SnapshotRest> read_snapshot(Connection& connection, Take&& take)
{
    SnapshotRest rest;
    {
        auto statement = TRY(connection.prepare("SELECT id, title, created_at, updated_at, project_id, pinned FROM "
                                                "conversations ORDER BY updated_at DESC, rowid DESC"));
        while (TRY(statement.step()))
            take(TRY(map_conversation_row(statement)));
    }
    {
        // A missing row would otherwise keep the page from ever loading; it reads as the default.
        auto statement = TRY(connection.prepare("SELECT value FROM settings WHERE key = 'theme'"));
        std::string stored = TRY(statement.step()) ? TRY(statement.text(0)) : std::string();
        rest.theme = is_theme_id(stored) ? stored : std::string(default_theme);
    }
    {
        auto statement = TRY(connection.prepare("PRAGMA user_version"));
        if (!TRY(statement.step())) return std::unexpected(AppError::database("user_version returned no row"));
        rest.schema_version = TRY(statement.integer(0));
    }
    {
        auto statement = TRY(connection.prepare("SELECT id, name, path FROM projects ORDER BY rowid"));
        while (TRY(statement.step()))
            rest.projects.push_back(TRY(read_project_row(statement)));
    }
    return rest;
}

} // namespace

RecordJson to_json(const WorkspaceSnapshot& snapshot)
{
    RecordJson conversations = empty_array(snapshot.conversations.size());
    for (const auto& conversation : snapshot.conversations)
        conversations.push_back(to_json(conversation));
    return snapshot_object(std::move(conversations), snapshot.projects, snapshot.theme, snapshot.schema_version);
}

AppResult<WorkspaceSnapshot> load_workspace_snapshot(Connection& connection)
{
    WorkspaceSnapshot snapshot;
    auto rest = TRY(read_snapshot(
        connection, [&](Conversation&& conversation) { snapshot.conversations.push_back(std::move(conversation)); }));
    snapshot.projects = std::move(rest.projects);
    snapshot.theme = std::move(rest.theme);
    snapshot.schema_version = rest.schema_version;
    return snapshot;
}

AppResult<RecordJson> load_workspace_snapshot_json(Connection& connection)
{
    RecordJson conversations = empty_array(0);
    auto rest = TRY(read_snapshot(
        connection, [&](Conversation&& conversation) { conversations.push_back(to_json(std::move(conversation))); }));
    return snapshot_object(std::move(conversations), rest.projects, std::move(rest.theme), rest.schema_version);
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
