#pragma once
// SHA-256 digests.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lv {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
// Lowercase hexadecimal, 64 characters.
std::string sha256_hex(std::string_view bytes);

} // namespace lv
