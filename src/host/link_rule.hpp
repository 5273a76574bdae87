#pragma once
// Which addresses the link opener hands to the system browser, and in which form: http and https
// only, each in its one plain form (web_address.hpp).

#include <string>
#include <string_view>

namespace lv::host {

// True when the URL matches one of the scope's patterns; the scheme is compared without regard
// to case, so "HTTPS://example.com" passes and "mailto:" or "file:" do not.
bool url_in_scope(std::string_view url, int scope);

// "Not allowed to open url <url>"
std::string not_allowed_to_open(std::string_view url);

struct LinkVerdict {
    std::string opened; // what the browser gets; empty when refused
    std::string refusal; // why not, without the address when that is long or holds hidden characters
};

// The scope decides the scheme; the address must then read as a plain web address.
LinkVerdict check_link(std::string_view url, int scope);

// '*' matches any run of characters, '?' any one character; everything else matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

} // namespace lv::host
