#pragma once
// The text of an ignore file (.gitignore, .ignore, info/exclude, the global excludes file) read
// into patterns, each translated to a byte-wise RE2 pattern. Free of <expected> so that it can be fuzzed.

#include <string>
#include <string_view>
#include <vector>

namespace lv::agent::tools {

struct IgnorePattern {
    // Matches the whole path relative to the ignore file's folder, byte by byte (Latin-1 mode):
    // "*" and "?" stay within one component and "**" spans folders where git lets it.
    std::string regex;
    bool negated = false; // "!pattern": a match re-includes
    bool directory_only = false; // "pattern/": folders only
};

// Every usable pattern in file order. Blank lines, comments and patterns git could never match
// (an unclosed class, a trailing backslash, an unknown [:class:]) are left out.
std::vector<IgnorePattern> parse_ignore_file(std::string_view text);

// One line's pattern (comment and negation already handled) as IgnorePattern, or false when git
// would never match it.
bool translate_ignore_pattern(std::string_view pattern, IgnorePattern& out);

} // namespace lv::agent::tools
