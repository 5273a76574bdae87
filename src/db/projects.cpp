/*
 * Turns a chosen folder into a stored project row and reads such rows back as records or JSON
 * text. Adding a folder resolves it to its canonical path, strips the extended-length prefix,
 * checks the result, then inserts or finds the row by that path, so adding the same folder again
 * yields the id stored before. The row readers work by column position, so the SELECT behind them
 * must yield id, name, path in that order. Lookups by id answer an unknown id with a validation
 * error, kept apart from database errors.
 */
#include "db/projects.hpp"

#include "db/audit_log.hpp"
#include "db/record_object.hpp"
#include "util/json_text.hpp"
#include "util/try.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <system_error>

namespace lv::db {

namespace {

constexpr std::string_view saved_project_message = "Choose a saved project folder.";
constexpr std::string_view project_folder_message = "Choose a project folder.";
constexpr std::string_view unicode_path_message = "Choose a folder with a Unicode path.";

} // namespace

// Member by member: TRY leaving a braced initializer early would skip destroying the members
// already built.
AppResult<Project> read_project_row(const Statement& row)
{
    Project project;
    project.id = TRY(row.text(0));
    project.name = TRY(row.text(1));
    project.path = TRY(row.text(2));
    return project;
}

// The column index is also the index into project_keys, so the key order and the SELECT order must
// agree. When a column fails to read, `out` keeps the members already appended, so the caller has
// to drop it.
AppResult<void> append_project_row_json(std::string& out, const Statement& row)
{
    static const auto heads = member_heads(project_keys);
    for (std::size_t column = 0; column < heads.size(); ++column) {
        out += heads[column];
        append_json_string(out, TRY(row.text_view(static_cast<int>(column))));
    }
    out.push_back('}');
    return {};
}

namespace {

// realpath(3): every link resolved, the bytes exactly as the file system holds them.
AppResult<std::string> canonical_bytes(const std::filesystem::path& folder)
{
    // With a null buffer realpath allocates the result with malloc, hence free as the deleter. A
    // path that does not exist fails here, and errno is read before another call can change it.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr), &std::free);
    if (!resolved) return std::unexpected(AppError::file_system({ errno, std::generic_category() }));
    return std::string(resolved.get());
}

// stat follows links, and a failing stat counts as no folder. realpath also resolves plain files,
// so this test is what refuses them.
bool is_existing_folder(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The last component, or the whole path when it has none (a root).
std::string project_name(const std::string& path)
{
    auto last = std::filesystem::path(path).filename().string();
    return last.empty() ? path : last;
}

} // namespace

std::string strip_extended_length_prefix(std::string_view path)
{
    constexpr std::string_view unc_prefix = R"(\\?\UNC\)";
    constexpr std::string_view prefix = R"(\\?\)";
    // The UNC form is tested first because it also starts with the shorter prefix:
    // \\?\UNC\server\share becomes \\server\share.
    if (path.starts_with(unc_prefix)) return std::string(R"(\\)") + std::string(path.substr(unc_prefix.size()));
    if (path.starts_with(prefix)) {
        // The drive form: one character after the prefix, then ':' as the sixth character.
        std::size_t offset = prefix.size();
        if (offset < path.size()) {
            // Moves the offset past one whole character, however many bytes it has. For \\?\C:\x
            // it goes from 4 to 5, where the ':' is found; \\?\Volume has 'o' there and comes back
            // unchanged.
            decode_scalar(path, offset);
            if (offset < path.size() && path[offset] == ':') return std::string(path.substr(prefix.size()));
        }
    }
    return std::string(path);
}

RecordJson to_json(const Project& project)
{
    RecordJson json = record_object(3);
    json[project_keys[0]] = project.id;
    json[project_keys[1]] = project.name;
    json[project_keys[2]] = project.path;
    return json;
}

AppResult<Project> get_project(Connection& connection, std::string_view id)
{
    auto statement = TRY(connection.prepare("SELECT id, name, path FROM projects WHERE id = ?1"));
    statement.bind_all(id);
    if (!TRY(statement.step())) return std::unexpected(AppError::validation(std::string(saved_project_message)));
    return read_project_row(statement);
}

AppResult<Project> db_add_project(Connection& connection, const std::filesystem::path& folder)
{
    auto canonical = TRY(canonical_bytes(folder));
    std::string path = strip_extended_length_prefix(canonical);
    if (!is_existing_folder(path)) return std::unexpected(AppError::validation(std::string(project_folder_message)));
    // Checked on the raw bytes: a lossy conversion first would turn every path into valid text.
    if (!is_valid_utf8(path)) return std::unexpected(AppError::validation(std::string(unicode_path_message)));

    {
        // A path stored before keeps its row, id and name; the new uuid is then dropped. The block
        // ends the insert statement before the select starts.
        auto insert = TRY(connection.prepare(
            "INSERT INTO projects(id, name, path) VALUES (?1, ?2, ?3) ON CONFLICT(path) DO NOTHING"));
        insert.bind_all(new_uuid(), project_name(path), path);
        TRY_VOID(insert.run());
    }
    // Looked up by path, not by the new uuid, because after a conflict the stored row has another
    // id.
    auto select = TRY(connection.prepare("SELECT id, name, path FROM projects WHERE path = ?1"));
    select.bind_all(path);
    if (!TRY(select.step())) return std::unexpected(AppError::database("the stored project row is missing"));
    return read_project_row(select);
}

AppResult<void> db_project_exists(Connection& connection, const std::optional<std::string>& id)
{
    // No id means no project was named, which is allowed and needs no query.
    if (!id) return {};
    auto statement = TRY(connection.prepare("SELECT EXISTS(SELECT 1 FROM projects WHERE id = ?1)"));
    statement.bind_all(*id);
    // EXISTS yields one row holding 0 or 1, so a missing row is a database error and not an
    // unknown project.
    if (!TRY(statement.step())) return std::unexpected(AppError::database("EXISTS returned no row"));
    if (TRY(statement.integer(0)) == 0)
        return std::unexpected(AppError::validation(std::string(saved_project_message)));
    return {};
}

AppResult<void> db_audit_file_save(Connection& connection, std::string_view target, std::string_view result)
{
    return write_audit(connection, "user", "file.save", target, result);
}

AppResult<void> db_audit_file_create(Connection& connection, std::string_view target, std::string_view result)
{
    return write_audit(connection, "user", "file.create", target, result);
}

} // namespace lv::db
