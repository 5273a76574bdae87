#pragma once
// Conversation: one row of the conversations table, and its single-row lookup.

#include "db/sqlite.hpp"
#include "util/app_error.hpp"
#include "util/json.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::db {

struct Conversation {
    std::string id;
    std::string title;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> project_id;
    bool pinned = false;
    bool operator==(const Conversation&) const = default;
};

inline constexpr std::array<std::string_view, 6> conversation_keys
    = { "id", "title", "createdAt", "updatedAt", "projectId", "pinned" };

// {"id", "title", "createdAt", "updatedAt", "projectId" (null when none), "pinned"}.
// The rvalue form moves the texts into the JSON value.
RecordJson to_json(const Conversation& conversation);
RecordJson to_json(Conversation&& conversation);

// Reads a row selected as "id, title, created_at, updated_at, project_id, pinned";
// pinned 0 is false, any other integer true; another storage type is Database.
AppResult<Conversation> map_conversation_row(const Statement& row);

// The same row read with the same checks and appended as the JSON text of its Conversation,
// without building the record.
AppResult<void> append_conversation_row_json(std::string& out, const Statement& row);

// The stored conversation. An id no row has is Database (the lookup's no-row failure), not NotFound.
AppResult<Conversation> db_get_conversation(Connection& connection, std::string_view id);

} // namespace lv::db
