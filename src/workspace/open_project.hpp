#pragma once
// Project folders opened as folder handles, and the file operations every project path goes through.
// Every path is resolved beneath the folder handle, component by component, never through a link.

#include "app/app_error.hpp"
#include "platform/unique_fd.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::workspace {

// A project folder opened for file work.
struct OpenProject {
    std::string id;
    std::string name;
    std::string path; // the folder's path as stored
    platform::UniqueFd folder; // O_PATH handle every project path is resolved against
};

struct FileContent {
    std::string path; // the relative path as passed
    std::string content; // the whole text
    std::string revision; // lowercase hex SHA-256 of the raw bytes
    std::optional<std::string> warning; // always none
};

enum class EntryKind { File, Directory, Unsupported };

struct ProjectEntry {
    std::string name;
    std::string path;
    EntryKind kind;
};

// Opens a handle on the folder; changes nothing on disk. id and name are left for the caller.
AppResult<OpenProject> open_project_folder(std::string_view path);

// "Choose a file or folder inside the open project." unless the path is a plain relative path.
AppResult<void> validate_project_path(std::string_view path);

AppResult<FileContent> read_text_file(const OpenProject& project, std::string_view path);
AppResult<std::vector<ProjectEntry>> list_directory(const OpenProject& project, std::string_view path);
AppResult<std::string> resolve_project_folder(const OpenProject& project, std::string_view path);
AppResult<FileContent> prepare_agent_write(const OpenProject& project, std::string_view path);
AppResult<FileContent> save_text_file(
    const OpenProject& project, std::string_view path, std::string_view content, std::string_view expected_revision);

} // namespace lv::workspace
