#pragma once
// Removal of user information (user names, passwords, tokens) from URLs in text shown to the user.

#include <string>
#include <string_view>

namespace lv::git {

// For every "://" in the text, the user information before the host is dropped, nothing put in
// its place. Text without "://" (the scp-like form user@host:path) comes back unchanged.
std::string redact_url_credentials(std::string_view text);

} // namespace lv::git
