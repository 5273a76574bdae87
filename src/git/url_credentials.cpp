#include "git/url_credentials.hpp"

#include "util/utf8.hpp"

namespace lv::git {

namespace {

bool is_quote(char32_t c)
{
    return c == '"' || c == '\'';
}

// End of the run starting at `offset` that holds no White_Space, no quote and, when `stop_at_slash`,
// no "/".
std::size_t run_end(std::string_view text, std::size_t offset, bool stop_at_slash)
{
    while (offset < text.size()) {
        std::size_t next = offset;
        char32_t c = decode_scalar(text, next);
        if (is_quote(c) || is_white_space_scalar(c) || (stop_at_slash && c == '/')) break;
        offset = next;
    }
    return offset;
}

// Length of the user information at the start of `text`, "@" included; 0 when there is none.
std::size_t user_information_length(std::string_view text)
{
    // The authority ends at the first "/": its last "@" ends the user information.
    std::string_view authority = text.substr(0, run_end(text, 0, true));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) return at + 1;
    // git prints a URL it cannot parse as it was given, so a password holding "/" reaches messages
    // raw: "user:pa/ss@host". A ":" before the first "/" and a later "@" mark it. A port followed by
    // a path holding "@" is cut too, which only shortens what is shown.
    std::string_view token = text.substr(0, run_end(text, 0, false));
    auto at = token.rfind('@');
    if (at == std::string_view::npos) return 0;
    std::string_view candidate = token.substr(0, at);
    auto colon = candidate.find(':');
    if (colon != std::string_view::npos && colon < candidate.find('/')) return at + 1;
    return 0;
}

} // namespace

std::string redact_url_credentials(std::string_view text)
{
    constexpr std::string_view scheme_end = "://";
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    for (;;) {
        auto found = text.find(scheme_end, position);
        if (found == std::string_view::npos) {
            out.append(text.substr(position));
            return out;
        }
        std::size_t start = found + scheme_end.size();
        out.append(text.substr(position, start - position));
        // Dropping one user part may uncover another ("a@b:c/d@host"): repeat until none is left.
        while (std::size_t length = user_information_length(text.substr(start)))
            start += length;
        std::size_t end = run_end(text, start, true);
        out.append(text.substr(start, end - start));
        position = end;
    }
}

} // namespace lv::git
