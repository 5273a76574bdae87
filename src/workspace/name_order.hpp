#pragma once
// The order of listed names: the full Unicode lower-case form compared as UTF-8 bytes (code-point
// order, no locale collation), then the names' own bytes.

#include <string>
#include <string_view>

namespace lv::workspace {

// Full lower-case mapping of valid UTF-8 text (special casings and final sigma included).
std::string unicode_lower(std::string_view text);

} // namespace lv::workspace
