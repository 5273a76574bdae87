#include "git/status_scan.hpp"

#include "git/repository.hpp"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <git2/sys/repository.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace lv::git {

namespace {

constexpr unsigned status_flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;

unsigned worker_count(const StatusScanOptions& options)
{
    unsigned count = options.workers;
    if (count == 0) count = std::max(1u, std::min(std::thread::hardware_concurrency(), max_status_workers));
    return count;
}

// One worker's share: literal top-level names, each covering itself and everything below it.
using NameGroup = std::vector<std::string>;

// Empty when libgit2 fails.
StatusListHandle status_list(git_repository* repository, const NameGroup* names)
{
    git_status_options options;
    git_status_init_options(&options, GIT_STATUS_OPTIONS_VERSION);
    options.flags = status_flags;
    // Split scans share one index read just before; reloading it would write to it while others read.
    if (names) options.flags |= GIT_STATUS_OPT_NO_REFRESH;
    std::vector<char*> pointers;
    if (names) {
        for (const auto& name : *names)
            pointers.push_back(const_cast<char*>(name.c_str()));
        options.pathspec.strings = pointers.data();
        options.pathspec.count = pointers.size();
        // The names are matched literally, never as patterns.
        options.flags |= GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH;
    }
    git_status_list* raw = nullptr;
    if (git_status_list_new(&raw, repository, &options) != 0) return {};
    return StatusListHandle(raw);
}

// What a top-level name is in the index, HEAD's tree or the working folder: a folder, or anything
// else. A name can be both (a file replaced by a folder).
struct NameKinds {
    bool folder = false;
    bool other = false;
    std::size_t weight = 1; // index entries below it, plus one
};

using TopLevelNames = std::map<std::string, NameKinds>;

// Top-level names of the working folder, the index and HEAD's tree, in byte order. None when the
// tree is too small to be worth splitting or its names cannot be gathered (one worker then scans
// everything and reports what fails).
std::optional<TopLevelNames> top_level_names(
    git_repository* repository, git_index* index, const std::string& workdir, std::size_t split_from_entries)
{
    std::size_t count = git_index_entrycount(index);
    if (count < split_from_entries) return std::nullopt;

    TopLevelNames names;
    for (std::size_t i = 0; i < count; ++i) {
        const git_index_entry* entry = git_index_get_byindex(index, i);
        if (!entry) return std::nullopt;
        std::string_view path(entry->path);
        auto slash = path.find('/');
        auto& kinds = names[std::string(path.substr(0, slash))];
        (slash == std::string_view::npos ? kinds.other : kinds.folder) = true;
        ++kinds.weight;
    }

    git_reference* head_raw = nullptr;
    if (git_repository_head(&head_raw, repository) == 0) {
        ReferenceHandle head(head_raw);
        git_object* tree_raw = nullptr;
        if (git_reference_peel(&tree_raw, head.get(), GIT_OBJECT_TREE) != 0) return std::nullopt;
        ObjectHandle tree(tree_raw);
        auto* as_tree = reinterpret_cast<git_tree*>(tree.get());
        for (std::size_t i = 0, n = git_tree_entrycount(as_tree); i < n; ++i) {
            const git_tree_entry* entry = git_tree_entry_byindex(as_tree, i);
            auto& kinds = names[git_tree_entry_name(entry)];
            (git_tree_entry_type(entry) == GIT_OBJECT_TREE ? kinds.folder : kinds.other) = true;
        }
    }

    DIR* folder = ::opendir(workdir.c_str());
    if (!folder) return std::nullopt;
    while (dirent* item = ::readdir(folder)) {
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        bool is_folder = item->d_type == DT_DIR;
        if (item->d_type == DT_UNKNOWN) {
            struct stat info { };
            is_folder = ::fstatat(::dirfd(folder), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        auto& kinds = names[name];
        (is_folder ? kinds.folder : kinds.other) = true;
    }
    ::closedir(folder);
    names.erase(".git");
    return names;
}

// Groups of about equal weight, as pathlist entries. The heaviest names are placed first, each in
// the lightest group, so that names next to each other (often changed together) land in different
// groups. A folder is written "name/": libgit2's index walk over the sorted list loses "name" when
// a longer name such as "name.txt" sorts between "name" and "name/...", while "name/" sorts where
// the index holds its entries.
std::vector<NameGroup> split_names(const TopLevelNames& names, unsigned groups)
{
    std::vector<const TopLevelNames::value_type*> order;
    for (const auto& item : names)
        order.push_back(&item);
    std::stable_sort(
        order.begin(), order.end(), [](const auto* a, const auto* b) { return a->second.weight > b->second.weight; });
    std::vector<NameGroup> out(std::min<std::size_t>(groups, names.size()));
    std::vector<std::size_t> loads(out.size(), 0);
    for (const auto* item : order) {
        std::size_t lightest = std::min_element(loads.begin(), loads.end()) - loads.begin();
        const auto& [name, kinds] = *item;
        if (kinds.other) out[lightest].push_back(name);
        if (kinds.folder) out[lightest].push_back(name + "/");
        loads[lightest] += kinds.weight;
    }
    return out;
}

const char* entry_path(const git_status_entry* entry)
{
    const git_diff_delta* delta = entry->index_to_workdir ? entry->index_to_workdir : entry->head_to_index;
    return delta ? delta->new_file.path : "";
}

// Both empty when the worker failed.
struct WorkerResult {
    RepositoryHandle repository;
    StatusListHandle list;
};

WorkerResult scan_group(
    const std::string& project_path, const std::string& workdir, git_index* index, const NameGroup& names)
{
    WorkerResult result;
    git_repository* raw = nullptr;
    if (git_repository_open_ext(&raw, project_path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) return result;
    RepositoryHandle repository(raw);
    // The folder must still hold the repository the caller checked.
    if (repository_workdir(repository.get()) != workdir) return result;
    // One parsed index for all workers: libgit2 lets several iterators read an index at once.
    git_repository_set_index(repository.get(), index);
    result.list = status_list(repository.get(), &names);
    if (result.list) result.repository = std::move(repository);
    return result;
}

} // namespace

AppResult<StatusScan> scan_status(
    git_repository* repository, std::string_view project_path, const StatusScanOptions& options)
{
    StatusScan scan;
    auto workdir = repository_workdir(repository);
    if (!workdir) return std::unexpected(repository_read_error());
    unsigned workers = worker_count(options);
    std::optional<TopLevelNames> names;
    if (workers > 1) {
        git_index* index = nullptr;
        if (git_repository_index(&index, repository) != 0) return std::unexpected(repository_read_error());
        scan.index_ = IndexHandle(index);
        names = top_level_names(repository, index, *workdir, options.split_from_entries);
    }

    if (!names || names->size() < 2) {
        auto list = status_list(repository, nullptr);
        if (!list) return std::unexpected(repository_read_error());
        scan.lists_.push_back(std::move(list));
    } else {
        auto groups = split_names(*names, workers);
        std::vector<WorkerResult> results(groups.size());
        std::string path(project_path);
        std::vector<std::thread> threads;
        for (std::size_t i = 1; i < groups.size(); ++i) {
            auto work = [&, i] { results[i] = scan_group(path, *workdir, scan.index_.get(), groups[i]); };
            try {
                threads.emplace_back(work);
            } catch (const std::system_error&) {
                work();
            }
        }
        auto first = status_list(repository, &groups[0]);
        for (auto& thread : threads)
            thread.join();
        if (!first) return std::unexpected(repository_read_error());
        scan.lists_.push_back(std::move(first));
        for (std::size_t i = 1; i < results.size(); ++i) {
            auto& result = results[i];
            if (!result.list) return std::unexpected(repository_read_error());
            scan.repositories_.push_back(std::move(result.repository));
            scan.lists_.push_back(std::move(result.list));
        }
    }

    for (const auto& list : scan.lists_) {
        for (std::size_t i = 0, n = git_status_list_entrycount(list.get()); i < n; ++i)
            scan.entries_.push_back(git_status_byindex(list.get(), i));
    }
    if (scan.lists_.size() > 1) {
        std::stable_sort(
            scan.entries_.begin(), scan.entries_.end(), [](const git_status_entry* a, const git_status_entry* b) {
                return std::strcmp(entry_path(a), entry_path(b)) < 0;
            });
    }
    return scan;
}

} // namespace lv::git
