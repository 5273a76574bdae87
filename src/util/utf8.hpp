#pragma once
// UTF-8 text helpers: validity, scalar counts, Unicode trimming and control characters.

#include <cstddef>
#include <string>
#include <string_view>

namespace lv {

bool is_valid_utf8(std::string_view bytes);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_scalars(std::string_view text);

// The first `count` scalar values of valid UTF-8 text.
std::string_view first_scalars(std::string_view text, std::size_t count);

// The last `count` scalar values of valid UTF-8 text.
std::string_view last_scalars(std::string_view text, std::size_t count);

// The UTF-8 bytes of one scalar value.
std::string encode_scalar(char32_t scalar);

// Removes leading and trailing Unicode White_Space characters.
std::string_view trim_unicode(std::string_view text);

// Removes only the leading ones, or only the trailing ones.
std::string_view trim_unicode_start(std::string_view text);
std::string_view trim_unicode_end(std::string_view text);

// True for the 25 code points of the Unicode White_Space property.
bool is_white_space_scalar(char32_t scalar);

// True for U+0000..U+001F and U+007F..U+009F.
bool is_control_scalar(char32_t scalar);

// True when valid UTF-8 text holds a control character as defined above.
bool has_control_character(std::string_view text);

// Decodes the scalar at `offset`, advancing it; invalid bytes decode as U+FFFD one byte at a time.
char32_t decode_scalar(std::string_view text, std::size_t& offset);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

} // namespace lv
