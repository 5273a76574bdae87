#pragma once
// Globs of find_files and search_files: "*" and "?" also match "/", a backslash is a plain
// character, "**/" may match no folder, "[...]" classes and "{a,b}" alternatives. Matching is
// case-sensitive and covers the whole path. Free of <expected> so that it can be fuzzed.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace lv::agent::tools {

struct GlobTranslation {
    std::string regex; // an RE2 pattern for the whole path (UTF-8, dot matches newline)
    std::string error; // set when the glob is malformed
};

GlobTranslation translate_glob(std::string_view glob);

class GlobMatcher {
public:
    // The matcher, or nullopt with `error` describing the problem.
    static std::optional<GlobMatcher> compile(std::string_view glob, std::string& error);

    GlobMatcher(GlobMatcher&&) noexcept;
    GlobMatcher& operator=(GlobMatcher&&) noexcept;
    ~GlobMatcher();

    bool matches(std::string_view path) const;

private:
    explicit GlobMatcher(std::unique_ptr<re2::RE2> regex);
    std::unique_ptr<re2::RE2> regex_;
};

} // namespace lv::agent::tools
