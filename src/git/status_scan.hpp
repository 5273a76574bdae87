#pragma once
// The status entries of a whole working folder. Large repositories are scanned by several
// workers at once, each with its own repository object, over disjoint sets of top-level names.

#include "git/libgit2_handles.hpp"
#include "util/app_error.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

namespace lv::git {

struct StatusScanOptions {
    std::size_t split_from_entries = 8192; // smaller indexes are scanned by one worker
    unsigned workers = 0; // 0: one per processor, at most max_status_workers
};

inline constexpr unsigned max_status_workers = 8;

// Entries in path order; they stay valid as long as the scan lives.
class StatusScan {
public:
    std::size_t size() const { return entries_.size(); }
    const git_status_entry& operator[](std::size_t index) const { return *entries_[index]; }

private:
    friend AppResult<StatusScan> scan_status(git_repository*, std::string_view, const StatusScanOptions&);
    IndexHandle index_;
    std::vector<RepositoryHandle> repositories_;
    std::vector<StatusListHandle> lists_;
    std::vector<const git_status_entry*> entries_;
};

// Index against HEAD and working folder against index, untracked folders recursed, no ignored
// files, no rename detection, the index never written. `project_path` opens the workers'
// repositories the way `repository` was opened. Any libgit2 failure is repository_read_error.
AppResult<StatusScan> scan_status(
    git_repository* repository, std::string_view project_path, const StatusScanOptions& options = {});

} // namespace lv::git
