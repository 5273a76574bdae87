#pragma once
// Fast checks over whole file contents: UTF-8 validity and NUL bytes.

#include <string_view>

namespace lv::workspace {

// Well-formed UTF-8 (no overlongs, surrogates or scalars above U+10FFFF); skips ASCII by words.
bool is_utf8_text(std::string_view bytes);

bool has_nul_byte(std::string_view bytes);

} // namespace lv::workspace
