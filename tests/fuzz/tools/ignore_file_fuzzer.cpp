// The ignore-file parser: every pattern it keeps is a valid byte-wise expression, and the
// compiled file answers for any path without failing.

#include "agent/tools/ignore_file.hpp"
#include "agent/tools/ignore_matcher.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <re2/re2.h>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto patterns = lv::agent::tools::parse_ignore_file(text);
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_dot_nl(true);
    options.set_log_errors(false);
    for (const auto& pattern : patterns) {
        RE2 regex(pattern.regex, options);
        if (!regex.ok() && regex.error_code() != RE2::ErrorPatternTooLarge) std::abort();
    }
    auto matcher = lv::agent::tools::IgnoreMatcher::build(patterns);
    if (!matcher) return 0;
    // Each line of the file doubles as a path to test, as a file and as a folder.
    while (!text.empty()) {
        std::string_view line = text.substr(0, text.find('\n'));
        (void)matcher->match(line, false);
        (void)matcher->match(line, true);
        text.remove_prefix(line.size() < text.size() ? line.size() + 1 : text.size());
    }
    return 0;
}
