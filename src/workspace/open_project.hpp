#pragma once
// Project folders opened as folder handles, and the file operations every project path goes through.
// Every path is resolved beneath the folder handle, component by component, never through a link.

#include "platform/unique_fd.hpp"
#include "util/app_error.hpp"
#include "util/json.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lv::workspace {

// A project folder opened for file work.
struct OpenProject {
    std::string id; // a fresh UUID from open_project_folder; callers may put a stored project's id here
    std::string name; // the folder path's last component, or the whole text when it has none
    std::string path; // the folder path exactly as passed to open_project_folder
    platform::UniqueFd folder; // O_PATH handle every project path is resolved against
};

struct FileContent {
    std::string path; // the relative path as passed
    std::string content; // the whole text
    std::string revision; // lowercase hex SHA-256 of the raw bytes
    std::optional<std::string> warning; // set only by the save command; left out of the JSON when none
    bool operator==(const FileContent&) const = default;
};

// The kind of a listed entry; a created entry is File or Directory.
enum class EntryKind { File, Directory, Unsupported };

struct ProjectEntry {
    std::string name;
    std::string path;
    EntryKind kind;
    bool operator==(const ProjectEntry&) const = default;
};

inline constexpr std::size_t max_project_path_bytes = 4096;
inline constexpr std::size_t max_listed_entries = 5000;
inline constexpr std::size_t max_text_file_bytes = 1024 * 1024;
inline constexpr std::size_t max_entry_name_bytes = 255;

// Opens a handle on the folder (links on the way followed); changes nothing on disk.
// FileSystem when it is no readable folder; "Choose a folder with a Unicode path." for a non-UTF-8 path.
AppResult<OpenProject> open_project_folder(std::string_view path);

// "Choose a file or folder inside the open project." unless the path is a plain relative path.
AppResult<void> validate_project_path(std::string_view path);

// Validation, then every component must exist and none may be a link ("Linked files and folders
// cannot be opened in this editor."); a missing component is FileSystem.
AppResult<void> resolve_project_file(const OpenProject& project, std::string_view path);

// As resolve_project_file, but a missing component ends the walk successfully, and a link is
// "Linked files and folders cannot be read in Git review.".
AppResult<void> check_git_path_links(const OpenProject& project, std::string_view path);

// The absolute path of a folder of the project: the project's path joined with the relative path;
// the project's own path for "". "Choose a folder inside the open project." when it is no folder.
AppResult<std::string> resolve_project_folder(const OpenProject& project, std::string_view path);

AppResult<FileContent> read_text_file(const OpenProject& project, std::string_view path);
AppResult<std::vector<ProjectEntry>> list_directory(const OpenProject& project, std::string_view path);

// Creates the file or folder `name` in `folder` (File or Directory); never overwrites.
AppResult<ProjectEntry> create_entry(
    const OpenProject& project, std::string_view folder, std::string_view name, EntryKind kind);

// Creates the missing folders of a new file's path and the file itself, empty.
AppResult<FileContent> prepare_agent_write(const OpenProject& project, std::string_view path);

// Saves when the file on disk still has `expected_revision`; replaces it in one rename.
AppResult<FileContent> save_text_file(
    const OpenProject& project, std::string_view path, std::string_view content, std::string_view expected_revision);

// Lowercase hex SHA-256 of the bytes.
std::string content_revision(std::string_view bytes);

AppError validation_error(std::string message);
// "This file is not UTF-8 text and cannot be edited here."
AppError not_utf8_text_error();
// The "already exists" message for EEXIST, else FileSystem with the error.
AppError entry_exists_error(std::error_code error);

// "file", "directory" or "unsupported".
std::string_view entry_kind_name(EntryKind kind);
// {"name", "path", "kind"}
RecordJson to_json(const ProjectEntry& entry);
// {"path", "content", "revision"} and "warning" only when there is one.
RecordJson to_json(const FileContent& content);

} // namespace lv::workspace
