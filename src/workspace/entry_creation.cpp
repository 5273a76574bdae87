/*
 * Creates files and folders inside an open project. create_entry checks the name, opens the parent
 * folder and makes a single entry in it. prepare_agent_write first makes the missing folders along
 * a path, working downwards from one folder handle to the next, then lets create_entry make the
 * empty file and reads it back as editor content. Folders it made stay in place when a later step
 * fails.
 */
#include "util/try.hpp"
#include "util/utf8.hpp"
#include "workspace/file_reader.hpp"
#include "workspace/folder_access.hpp"
#include "workspace/project_paths.hpp"

#include <array>

namespace lv::workspace {

namespace {

using platform::NodeKind;

constexpr const char* bad_name_message
    = "Choose a filename of 1–255 bytes without path separators or reserved characters.";
constexpr const char* no_file_name_message = "Choose a file inside the open project.";
constexpr const char* linked_folder_message = "Linked folders cannot be changed from the app.";
constexpr const char* file_in_the_way_message = "A file is in the way of this folder path.";

// New files are created like any other program creates them: the umask decides.
constexpr mode_t new_file_mode = 0666;

bool is_reserved_device_name(std::string_view name)
{
    // Only the part before the first dot counts, so con.tar.gz is refused just like CON.
    std::string stem(name.substr(0, name.find('.')));
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    static constexpr std::array<std::string_view, 4> plain = { "CON", "PRN", "AUX", "NUL" };
    for (auto reserved : plain)
        if (stem == reserved) return true;
    // Refuses COM1 to COM9 and LPT1 to LPT9; COM0 and COM10 pass.
    if (stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")))
        return stem[3] >= '1' && stem[3] <= '9';
    return false;
}

bool is_valid_entry_name(std::string_view name)
{
    if (name.empty() || name.size() > max_entry_name_bytes) return false;
    if (!is_valid_utf8(name)) return false;
    // Trimming returns a part of the same text, so an equal size proves that no white space stood
    // at either end.
    if (trim_unicode(name).size() != name.size()) return false;
    if (name.ends_with('.')) return false;
    if (name.find_first_of("/\\*:?\"<>|") != std::string_view::npos) return false;
    if (has_control_character(name)) return false;
    if (name == "." || name == "..") return false;
    return !is_reserved_device_name(name);
}

} // namespace

AppResult<ProjectEntry> create_entry(
    const OpenProject& project, std::string_view folder, std::string_view name, EntryKind kind)
{
    if (!is_valid_entry_name(name) || kind == EntryKind::Unsupported)
        return std::unexpected(validation_error(bad_name_message));
    auto resolved = TRY(walk_project_path(project, folder));
    auto handle = platform::open_subfolder(resolved.parent, resolved.name);
    if (!handle) return std::unexpected(io_failure(handle.error()));

    std::string entry_name(name);
    if (kind == EntryKind::Directory) {
        // No lookup comes before the creation. Its own error is passed to entry_exists_error,
        // which leaves no gap between a check and the act.
        if (auto made = platform::make_folder(handle->get(), entry_name); !made)
            return std::unexpected(entry_exists_error(made.error()));
    } else {
        auto file = platform::create_new_file(handle->get(), entry_name, new_file_mode);
        if (!file) return std::unexpected(entry_exists_error(file.error()));
    }
    return ProjectEntry { entry_name, join_project_path(folder, name), kind };
}

AppResult<FileContent> prepare_agent_write(const OpenProject& project, std::string_view path)
{
    auto components = TRY(project_path_components(path));
    if (components.empty()) return std::unexpected(validation_error(no_file_name_message));

    // A borrowed descriptor: first the project's own folder, later the one held by owned, which
    // keeps the newest subfolder open while the loop works in it.
    int current = project.folder.get();
    platform::UniqueFd owned;
    std::string folder_path;
    // Stops before the last component, the file name: for a/b/c.txt it handles a and b.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const std::string& component = components[i];
        auto node = platform::stat_entry(current, component);
        if (!node) {
            // Only a missing entry leads to a new folder; other errors, such as a denied lookup,
            // end the call.
            if (node.error() != std::errc::no_such_file_or_directory) return std::unexpected(io_failure(node.error()));
            if (auto made = platform::make_folder(current, component); !made)
                return std::unexpected(io_failure(made.error()));
        } else if (node->kind == NodeKind::Link) {
            return std::unexpected(validation_error(linked_folder_message));
        } else if (node->kind != NodeKind::Directory) {
            return std::unexpected(validation_error(file_in_the_way_message));
        }
        // Opened relative to current, so owned may be replaced only afterwards. This step serves
        // folders just made and those already there alike.
        auto next = platform::open_subfolder(current, component);
        if (!next) return std::unexpected(io_failure(next.error()));
        owned = std::move(*next);
        current = owned.get();
        if (!folder_path.empty()) folder_path.push_back('/');
        folder_path.append(component);
    }
    // Only success matters here; the returned entry is dropped. create_entry walks folder_path
    // again from the project folder, and for a bare file name that path is still empty.
    TRY(create_entry(project, folder_path, components.back(), EntryKind::File));
    return read_text_file(project, path);
}

} // namespace lv::workspace
