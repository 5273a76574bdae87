#pragma once
// The unified diff of a file change, as the user reviews it before the change is written.

#include <expected>
#include <string>
#include <string_view>

namespace lv::agent::tools {

inline constexpr std::size_t max_change_diff_bytes = 65536;

// The unified diff (3 lines of context, GNU layout) from `old_text` to `new_text`, with
// "--- path" and "+++ path" once before the first hunk; "" when the texts are equal. Content
// is always diffed as text, NUL bytes included. The too-large message when the diff has more
// than 64 KiB.
std::expected<std::string, std::string> build_change_diff(
    std::string_view relative_path, std::string_view old_text, std::string_view new_text);

// The diff without the size limit.
std::string unified_diff(std::string_view relative_path, std::string_view old_text, std::string_view new_text);

} // namespace lv::agent::tools
