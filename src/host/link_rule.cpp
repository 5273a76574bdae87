/*
 * Decides whether a link may go to the system browser and words the refusal when it may not.
 * check_link reads the address once with read_web_address, matches the URL against the patterns of
 * the scope, and returns either the form to open or a refusal. The patterns are tried by
 * glob_match on a copy whose scheme is in lower case. No state is kept between calls.
 */
#include "host/link_rule.hpp"

#include "host/permission_gate.hpp"
#include "host/web_address.hpp"

#include <cctype>
#include <cstdio>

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

std::string cannot_open(std::string_view reason)
{
    return "Not allowed to open this link: " + std::string(reason) + ".";
}

// None and NotWeb give an empty text; check_link deals with both before it would use one. Listing
// all the faults without a default lets the compiler warn when a new one has no text.
std::string refusal_text(const WebAddress& address)
{
    switch (address.fault) {
    case AddressFault::None:
    case AddressFault::NotWeb:
        break;
    case AddressFault::TooLong:
        return cannot_open("it is longer than " + std::to_string(web_address_limit) + " bytes");
    case AddressFault::NotText:
        return cannot_open("it is not valid UTF-8 text");
    case AddressFault::HiddenCharacter: {
        char code[16];
        // At least four digits are written, so a tab reads "U+0009" and a zero-width space
        // "U+200B". Even eight digits fit the 16 bytes.
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(address.hidden));
        return cannot_open("it holds " + std::string(code) + ", a control, space or invisible character");
    }
    case AddressFault::Backslash:
        return cannot_open("it holds a backslash");
    case AddressFault::NoHost:
        return cannot_open("it names no host");
    case AddressFault::UserBeforeHost:
        return cannot_open("it names a user before the host");
    case AddressFault::BadHost:
        return cannot_open("its host is neither an ASCII name nor an IP address");
    case AddressFault::BadPort:
        return cannot_open("its port is not a number up to 65535");
    case AddressFault::BadEscape:
        return cannot_open("it holds a % not followed by two hexadecimal digits");
    }
    return {};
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
            // Falls back to the latest '*' and lets it take one more character. With "a*c" on
            // "abcc" the star first takes nothing, then "b", then "bc", after which the last 'c'
            // matches and both ends are reached together.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern may only be stars, which match the empty
    // run.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool url_in_scope(std::string_view url, int scope)
{
    // Host and path keep their case, so a pattern must match those exactly. A scope without
    // patterns refuses every URL.
    std::string normalised = lower_scheme(url);
    for (std::string_view pattern : scope_urls(scope))
        if (glob_match(pattern, normalised)) return true;
    return false;
}

std::string not_allowed_to_open(std::string_view url)
{
    return "Not allowed to open url " + std::string(url);
}

LinkVerdict check_link(std::string_view url, int scope)
{
    WebAddress address = read_web_address(url);
    // These refusals come first, so that the scope's refusal, which names the address, never
    // echoes a long one or one with hidden characters.
    bool unsafe_to_name = address.fault == AddressFault::TooLong || address.fault == AddressFault::NotText
        || address.fault == AddressFault::HiddenCharacter;
    if (unsafe_to_name) return { {}, refusal_text(address) };
    // An address that is not a web one is refused in the same words as one outside the scope, even
    // if a pattern lets it through.
    if (!url_in_scope(url, scope) || address.fault == AddressFault::NotWeb) return { {}, not_allowed_to_open(url) };
    if (address.fault != AddressFault::None) return { {}, refusal_text(address) };
    // The browser gets the form that read_web_address produced, not the text the caller passed in.
    return { std::move(address.opened), {} };
}

} // namespace lv::host
