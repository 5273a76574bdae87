#pragma once
// The workspace snapshot the page rebuilds itself from, and the theme setting.

#include "db/conversation_record.hpp"
#include "db/projects.hpp"
#include "db/sqlite.hpp"
#include "util/app_error.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lv::db {

struct WorkspaceSnapshot {
    std::vector<Conversation> conversations; // newest updated_at first, later insert first on ties
    std::vector<Project> projects; // insertion order
    std::string theme;
    std::int64_t schema_version = 0;
    bool operator==(const WorkspaceSnapshot&) const = default;
};

// {"conversations", "projects", "theme", "schemaVersion"}
RecordJson to_json(const WorkspaceSnapshot& snapshot);

// A stored theme that is not one of the three ids, or no theme row at all, is reported as
// "rose-pine" and left as it is.
AppResult<WorkspaceSnapshot> load_workspace_snapshot(Connection& connection);

// The same snapshot written as the JSON text of to_json while its rows are read, for the
// command's answer: with thousands of conversations, building records or a JSON value for each
// costs more than the statements themselves.
AppResult<JsonText> write_workspace_snapshot(Connection& connection);

// Only "rose-pine", "rose-pine-moon" and "rose-pine-dawn"; no audit row.
AppResult<void> store_theme(Connection& connection, std::string_view theme);

} // namespace lv::db
