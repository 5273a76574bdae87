// The glob translator and matcher: a glob that translates always compiles, and one without
// wildcards matches exactly itself.

#include "agent/tools/glob_pattern.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line is the glob, the rest are paths to match against it.
    std::string_view glob = input.substr(0, input.find('\n'));
    std::string_view paths = glob.size() < input.size() ? input.substr(glob.size() + 1) : std::string_view();

    auto translation = lv::agent::tools::translate_glob(glob);
    std::string error;
    auto matcher = lv::agent::tools::GlobMatcher::compile(glob, error);
    if (translation.error.empty() && !matcher && error.find("too large") == std::string::npos
        && error.find("invalid UTF-8") == std::string::npos)
        std::abort(); // a translated glob must always be a valid expression
    if (!matcher) return 0;

    while (!paths.empty()) {
        std::string_view path = paths.substr(0, paths.find('\n'));
        (void)matcher->matches(path);
        paths.remove_prefix(path.size() < paths.size() ? path.size() + 1 : paths.size());
    }
    bool plain = glob.find_first_of("*?[{}") == std::string_view::npos;
    bool valid_text = translation.regex.find("\\x{FFFD}") == std::string::npos;
    if (plain && valid_text) {
        if (!matcher->matches(glob)) std::abort();
        if (matcher->matches(std::string(glob) + "x")) std::abort();
    }
    return 0;
}
