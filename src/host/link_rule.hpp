#pragma once
// Which addresses the link opener hands to the system browser: http and https only.

#include <string>
#include <string_view>

namespace lv::host {

// True when the URL matches one of the scope's patterns; the scheme is compared without regard
// to case, so "HTTPS://example.com" passes and "mailto:" or "file:" do not.
bool url_in_scope(std::string_view url, int scope);

// "Not allowed to open url <url>"
std::string not_allowed_to_open(std::string_view url);

// '*' matches any run of characters, '?' any one character; everything else matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

} // namespace lv::host
