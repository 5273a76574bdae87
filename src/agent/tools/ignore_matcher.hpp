#pragma once
// One ignore file compiled for matching: the last pattern that matches a path decides.
// Free of <expected> so that it can be fuzzed together with the parser.

#include "agent/tools/ignore_file.hpp"

#include <memory>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace lv::agent::tools {

enum class IgnoreVerdict {
    None, // no pattern matches
    Ignored,
    Included, // a "!" pattern matched last
};

class IgnoreMatcher {
public:
    // nullptr when the file has no usable pattern.
    static std::unique_ptr<IgnoreMatcher> build(const std::vector<IgnorePattern>& patterns);
    ~IgnoreMatcher();

    // `relative_path` is relative to the ignore file's folder, raw bytes, "/" separated.
    IgnoreVerdict match(std::string_view relative_path, bool is_directory) const;

private:
    IgnoreMatcher();
    struct Sets;
    std::unique_ptr<Sets> sets_;
};

} // namespace lv::agent::tools
