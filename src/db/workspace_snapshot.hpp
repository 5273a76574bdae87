#pragma once
// The workspace snapshot the page rebuilds itself from, and the theme setting.

#include "db/conversation_record.hpp"
#include "db/projects.hpp"
#include "db/sqlite.hpp"
#include "util/app_error.hpp"
#include "util/json.hpp"
#include "util/json_text.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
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

// The snapshot's rows as read, each already written as JSON text, not yet in their order.
struct SnapshotRows {
    struct ConversationText {
        std::int64_t rowid;
        std::size_t text_at, text_size; // its object in `conversation_text`
        std::size_t key_at, key_size; // its updated_at in `keys`
    };
    std::vector<ConversationText> conversations;
    std::string conversation_text;
    std::string keys;
    std::string project_text; // the projects' array
    std::string theme;
    std::int64_t schema_version = 0;
};

// Runs after each page of conversations, and may let other users of the connection run their
// statements meanwhile.
using BetweenPages = std::function<AppResult<void>()>;

// Reads the conversations a page at a time in rowid order, then the theme, the version and the
// projects. When the conversations changed while `between_pages` let others in, they are read
// again from the start without a pause, so the rows are those of one moment.
AppResult<SnapshotRows> read_snapshot_rows(Connection& connection, const BetweenPages& between_pages = {});

// The JSON text of to_json(load_workspace_snapshot()) for the rows, the conversations newest
// updated_at first and the later inserted first on ties. Needs no connection.
JsonText write_snapshot_rows(SnapshotRows rows);

// Both at once, for the command's answer: with thousands of conversations, building records or
// a JSON value for each costs more than the statements themselves.
AppResult<JsonText> write_workspace_snapshot(Connection& connection);

// Only "rose-pine", "rose-pine-moon" and "rose-pine-dawn"; no audit row.
AppResult<void> store_theme(Connection& connection, std::string_view theme);

} // namespace lv::db
