#pragma once
// The project walker of find_files and search_files: every regular file below a project folder,
// hidden ones included, honouring .ignore and .gitignore files (also of the folders above), the
// repository's exclude file and the user's global excludes, inside a repository or not. Links are
// never followed, entries named ".git" are skipped, and every folder and file is opened beneath
// the folder it was listed in, so a link swapped in meanwhile cannot lead the walk out.

#include "agent/tools/ignore_matcher.hpp"
#include "platform/unique_fd.hpp"
#include "util/app_error.hpp"
#include "workspace/open_project.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::agent::tools {

struct WalkedFile {
    int folder_fd; // a readable handle of the folder holding the file
    std::string_view name; // the file's name in that folder
    std::string_view relative_path; // from the project folder, raw bytes, "/" separated
};

// Opens `name` in the folder for reading only when it is a regular file: it is first opened as a
// bare path handle, which has no effect on a device or FIFO, and reopened for reading only after
// fstat showed a regular file. Empty when it is anything else or cannot be opened.
platform::UniqueFd open_regular_file(int folder_fd, const std::string& name);

// The content of `name` in the folder, opened as open_regular_file does, when it holds at most
// `limit` bytes; none when it holds more, also when it grew beyond them while being read.
std::optional<std::string> read_regular_file(int folder_fd, const std::string& name, std::size_t limit);

class ProjectWalker {
public:
    // Prepares a walk of the project folder `start` ("" for the project itself; a path that already
    // passed the project path rules). Fails when a component cannot be opened as a folder.
    static AppResult<ProjectWalker> open(const workspace::OpenProject& project, std::string_view start);

    ProjectWalker(ProjectWalker&&) noexcept;
    ~ProjectWalker();

    // Hands every file to `visit`, in the order the file system lists each folder, entering a
    // folder as soon as it is met. `visit` returns false to end the walk. It holds a bounded
    // number of folders open at any depth.
    void walk(const std::function<bool(const WalkedFile&)>& visit);

    // Whether the last walk missed part of the tree for a reason other than access rights (no
    // descriptor left, an I/O error, a folder moved away while the walk was inside it).
    bool incomplete() const { return incomplete_; }

private:
    struct Level;
    struct Folder;
    ProjectWalker();
    bool ignored(std::string_view full_path, bool is_directory) const;
    std::unique_ptr<Level> load_level(int folder_fd, std::size_t offset) const;
    void set_aside_beyond_bound(std::vector<Folder>& stack);
    bool reopen_top(std::vector<Folder>& stack);
    void drop_top(std::vector<Folder>& stack);

    std::vector<std::unique_ptr<Level>> levels_; // folders with rules, outermost first
    std::unique_ptr<IgnoreMatcher> global_;
    std::size_t global_offset_ = 0;
    platform::UniqueFd start_fd_;
    std::string path_; // the full path of the entry at hand
    std::size_t start_length_ = 0; // of the walked folder's full path with its trailing "/"
    std::size_t project_offset_ = 0; // where project-relative paths begin in path_
    std::size_t first_open_ = 0; // the shallowest open folder of the walk below the walked one
    bool incomplete_ = false;
};

} // namespace lv::agent::tools
