#pragma once
// Project rows and the audit rows of project file changes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_error.hpp"
#include "db/sqlite.hpp"
#include "util/json.hpp"

namespace lv::db {

struct Project {
    std::string id;
    std::string name;
    std::string path;
    bool operator==(const Project&) const = default;
};

// {"id", "name", "path"}
RecordJson to_json(const Project& project);

// The stored project; no row is Validation "Choose a saved project folder.".
AppResult<Project> get_project(Connection& connection, std::string_view id);

// Stores the folder as a project, or finds the row stored before for the same canonical path.
AppResult<Project> db_add_project(Connection& connection, const std::filesystem::path& folder);

// Ok for none; a given id must name a stored project, else "Choose a saved project folder.".
AppResult<void> db_project_exists(Connection& connection, const std::optional<std::string>& id);

// ('user', 'file.save', target, result) and ('user', 'file.create', target, result).
AppResult<void> db_audit_file_save(Connection& connection, std::string_view target, std::string_view result);
AppResult<void> db_audit_file_create(Connection& connection, std::string_view target, std::string_view result);

} // namespace lv::db
