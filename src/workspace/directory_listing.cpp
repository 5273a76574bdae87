/*
 * Lists one folder of a project in display order. The path is walked to a parent handle and a
 * name, the folder is opened through these, and its entries are read one at a time, each given a
 * kind and a lower-case sort key. The first failure ends the listing with an error instead of a
 * partial result. Sorting happens once, after the last entry was read.
 */
#include "util/try.hpp"
#include "util/utf8.hpp"
#include "workspace/folder_access.hpp"
#include "workspace/name_order.hpp"
#include "workspace/project_paths.hpp"

#include <algorithm>
#include <cstdint>

namespace lv::workspace {

namespace {

using platform::NodeKind;

constexpr const char* too_many_entries_message
    = "This folder has more than 5,000 entries. Open a smaller folder as your project.";
constexpr const char* non_unicode_name_message
    = "This folder contains a non-Unicode filename that the editor cannot display.";

EntryKind listed_kind(std::string_view name, NodeKind node)
{
    // A link stays in the list but is not followed, whatever it points to.
    if (node == NodeKind::Link) return EntryKind::Unsupported;
    if (name.find_first_of(":\\") != std::string_view::npos || has_control_character(name))
        return EntryKind::Unsupported;
    // Whatever is neither a link nor a directory counts as a file here; read_resolved_file turns
    // away those that are not regular.
    return node == NodeKind::Directory ? EntryKind::Directory : EntryKind::File;
}

struct Sortable {
    std::string key; // lower-case form
    ProjectEntry entry;
};

// Sorts indices rather than the entries themselves, which are costly to move.
std::vector<ProjectEntry> sorted_entries(std::vector<Sortable>& items)
{
    std::vector<std::uint32_t> order(items.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t left, std::uint32_t right) {
        const Sortable& a = items[left];
        const Sortable& b = items[right];
        bool a_folder = a.entry.kind == EntryKind::Directory;
        bool b_folder = b.entry.kind == EntryKind::Directory;
        if (a_folder != b_folder) return a_folder;
        if (int compared = a.key.compare(b.key); compared != 0) return compared < 0;
        // Names that differ only in case share a key, so their bytes decide: README comes before
        // readme.
        return a.entry.name < b.entry.name;
    });
    std::vector<ProjectEntry> entries;
    entries.reserve(items.size());
    // Entries are moved out only after the sort, whose comparison still reads them through items.
    for (auto index : order)
        entries.push_back(std::move(items[index].entry));
    return entries;
}

} // namespace

AppResult<std::vector<ProjectEntry>> list_directory(const OpenProject& project, std::string_view path)
{
    auto resolved = TRY(walk_project_path(project, path));
    auto folder = platform::open_folder_for_listing(resolved.parent, resolved.name);
    if (!folder) return std::unexpected(io_failure(folder.error()));

    std::vector<Sortable> items;
    platform::FolderListing listing(folder->get());
    for (;;) {
        auto item = listing.next();
        // Tested before the read error, so once the list is full a further entry and a failed read
        // both report too many entries. A folder with exactly max_listed_entries entries reaches
        // its end and passes.
        if (items.size() == max_listed_entries && (!item || *item))
            return std::unexpected(validation_error(too_many_entries_message));
        if (!item) return std::unexpected(io_failure(item.error()));
        if (!*item) break;
        std::string_view name = (*item)->name;
        if (!is_valid_utf8(name)) return std::unexpected(validation_error(non_unicode_name_message));
        NodeKind node;
        if ((*item)->kind) {
            node = *(*item)->kind;
        } else {
            // The file system left the kind out of the listing; ask for this entry alone.
            auto info = platform::stat_entry(folder->get(), std::string(name));
            if (!info) return std::unexpected(io_failure(info.error()));
            node = info->kind;
        }
        EntryKind kind = listed_kind(name, node);
        items.push_back(
            Sortable { unicode_lower(name), ProjectEntry { std::string(name), join_project_path(path, name), kind } });
    }

    return sorted_entries(items);
}

} // namespace lv::workspace
