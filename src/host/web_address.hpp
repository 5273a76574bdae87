#pragma once
// The one form in which the link opener hands a web address to the system browser.
//
// An address is accepted when it is http or https with a plain host (ASCII labels or a bracketed
// IPv6 address, no user before it, a port up to 65535), holds no control, space or invisible
// character, no backslash and no broken %-escape, and its opened form stays within the limit.
// The opened form has the scheme and host in lower case, a "/" for an empty path, and the rest's
// non-ASCII bytes and unsafe characters %-escaped. The page's link rule is the same, step for step.

#include <cstddef>
#include <string>
#include <string_view>

namespace lv::host {

// Longest opened form, in bytes.
inline constexpr std::size_t web_address_limit = 8192;

enum class AddressFault {
    None,
    TooLong,
    NotText, // not valid UTF-8
    HiddenCharacter, // a control, space, format, direction or invisible filler character
    NotWeb, // does not begin with http:// or https://
    Backslash,
    NoHost,
    UserBeforeHost,
    BadHost,
    BadPort,
    BadEscape, // a '%' not followed by two hexadecimal digits
};

struct WebAddress {
    AddressFault fault = AddressFault::None;
    std::string opened; // when there is no fault
    char32_t hidden = 0; // the character of a HiddenCharacter fault
};

WebAddress read_web_address(std::string_view text);

// True for the characters a web address may not hold: controls, spaces, format and direction
// characters, invisible fillers and variation selectors.
bool is_hidden_in_address(char32_t scalar);

} // namespace lv::host
