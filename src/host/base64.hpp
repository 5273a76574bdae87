#pragma once
// Standard base64 (with padding), as minisign files and script hashes use it.

#include <optional>
#include <string>
#include <string_view>

namespace lv::host {

std::string base64_encode(std::string_view bytes);
// nullopt when the text is not valid padded base64; surrounding whitespace is not allowed.
std::optional<std::string> base64_decode(std::string_view text);

} // namespace lv::host
