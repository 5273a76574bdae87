#pragma once
// The diff of one file on one side (staged or unstaged), cut at a size ceiling on a line boundary.

#include "util/app_error.hpp"
#include "util/json.hpp"
#include "workspace/open_project.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace lv::git {

enum class DiffSide {
    Staged, // HEAD's tree against the index
    Unstaged, // the index against the working folder
};

struct DiffText {
    std::string text;
    bool truncated = false;
    bool operator==(const DiffText&) const = default;
};

inline constexpr std::size_t max_diff_bytes = 262144;
inline constexpr std::size_t binary_threshold_bytes = 1048576;

// {"text", "truncated"}
RecordJson to_json(const DiffText& diff);

// The patch of `path` on `side`, as libgit2 prints it, with git's line prefixes.
AppResult<DiffText> diff_file(const workspace::OpenProject& project, std::string_view path, DiffSide side);

// The printer's callback body: appends one line unless it would pass the ceiling, in which case it
// sets `truncated` and returns false (printing stops; nothing partial is kept).
bool append_diff_line(std::string& buffer, bool& truncated, char origin, std::string_view content);

} // namespace lv::git
