#include "host/link_rule.hpp"

#include "host/permission_gate.hpp"

#include <cctype>

namespace lv::host {

namespace {

// The URL with its scheme (up to the first ':') in lower case.
std::string lower_scheme(std::string_view url)
{
    std::string out(url);
    auto colon = out.find(':');
    if (colon == std::string::npos) return out;
    for (std::size_t i = 0; i < colon; ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

} // namespace

bool glob_match(std::string_view pattern, std::string_view text)
{
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p, ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool url_in_scope(std::string_view url, int scope)
{
    std::string normalised = lower_scheme(url);
    for (std::string_view pattern : scope_urls(scope))
        if (glob_match(pattern, normalised)) return true;
    return false;
}

std::string not_allowed_to_open(std::string_view url)
{
    return "Not allowed to open url " + std::string(url);
}

} // namespace lv::host
