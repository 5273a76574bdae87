#pragma once
// GitStatus and GitFileChange: one snapshot of a repository as the git view shows it.

#include "util/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lv::git {

struct GitFileChange {
    std::string path; // relative to the working folder, "/" separators
    std::optional<std::string> staged; // index against HEAD
    std::optional<std::string> unstaged; // working folder against the index
    bool operator==(const GitFileChange&) const = default;
};

struct GitStatus {
    std::string branch;
    std::optional<std::string> head; // 40 hex digits; none on an unborn branch
    std::vector<GitFileChange> changes;
    std::vector<std::string> branches;
    std::optional<std::string> upstream;
    std::uint64_t ahead = 0;
    std::uint64_t behind = 0;
    std::optional<std::string> remote; // origin's URL without user information
    bool operator==(const GitStatus&) const = default;
};

// {"path", "staged", "unstaged"}
RecordJson to_json(const GitFileChange& change);
// {"branch", "head", "changes", "branches", "upstream", "ahead", "behind", "remote"}
RecordJson to_json(const GitStatus& status);
// The snapshot, or null when the project has no repository.
RecordJson to_json(const std::optional<GitStatus>& status);

} // namespace lv::git
