#pragma once
// Project rows and the audit rows of project file changes.

#include "db/sqlite.hpp"
#include "util/app_error.hpp"
#include "util/json.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lv::db {

struct Project {
    std::string id;
    std::string name;
    std::string path;
    bool operator==(const Project&) const = default;
};

inline constexpr std::array<std::string_view, 3> project_keys = { "id", "name", "path" };

// {"id", "name", "path"}
RecordJson to_json(const Project& project);

// Reads a row selected as "id, name, path".
AppResult<Project> read_project_row(const Statement& row);
// The same row appended as the JSON text of its Project, without building the record.
AppResult<void> append_project_row_json(std::string& out, const Statement& row);

// The stored project; no row is Validation "Choose a saved project folder.".
AppResult<Project> get_project(Connection& connection, std::string_view id);

// Stores the folder as a project, or finds the row stored before for the same canonical path.
AppResult<Project> db_add_project(Connection& connection, const std::filesystem::path& folder);

// Removes a leading extended-length prefix: \\?\UNC\x becomes \\x, \\?\C:\x becomes C:\x. Other
// paths, every POSIX path among them, come back unchanged.
std::string strip_extended_length_prefix(std::string_view path);

// Ok for none; a given id must name a stored project, else "Choose a saved project folder.".
AppResult<void> db_project_exists(Connection& connection, const std::optional<std::string>& id);

// ('user', 'file.save', target, result) and ('user', 'file.create', target, result).
AppResult<void> db_audit_file_save(Connection& connection, std::string_view target, std::string_view result);
AppResult<void> db_audit_file_create(Connection& connection, std::string_view target, std::string_view result);

} // namespace lv::db
