/*
 * Scans raw bytes for UTF-8 validity and for NUL. The UTF-8 check passes over ASCII runs quickly
 * and hands each other lead byte to a strict sequence check, which returns how far to advance or 0
 * to reject.
 */
#include "workspace/text_checks.hpp"

#include <cstdint>
#include <cstring>

namespace lv::workspace {

namespace {

bool continuation(unsigned char byte)
{
    return (byte & 0xc0) == 0x80;
}

// Length of the well-formed sequence at `at` (its lead byte is not ASCII), or 0.
std::size_t sequence_length(const unsigned char* at, std::size_t left)
{
    unsigned char lead = at[0];
    auto second_in = [&](unsigned char low, unsigned char high) { return left >= 2 && at[1] >= low && at[1] <= high; };
    // Starts at index 2 because second_in has already checked the second byte, whose range depends
    // on the lead.
    auto rest_continue = [&](std::size_t length) {
        if (left < length) return false;
        for (std::size_t i = 2; i < length; ++i)
            if (!continuation(at[i])) return false;
        return true;
    };
    if (lead >= 0xc2 && lead <= 0xdf) return second_in(0x80, 0xbf) ? 2 : 0;
    // E0 followed by 80 to 9F would be an overlong form of a two-byte character.
    if (lead == 0xe0) return second_in(0xa0, 0xbf) && rest_continue(3) ? 3 : 0;
    if ((lead >= 0xe1 && lead <= 0xec) || lead == 0xee || lead == 0xef)
        return second_in(0x80, 0xbf) && rest_continue(3) ? 3 : 0;
    // ED A0 80 would encode the surrogate U+D800, so the second byte stops at 9F.
    if (lead == 0xed) return second_in(0x80, 0x9f) && rest_continue(3) ? 3 : 0;
    if (lead == 0xf0) return second_in(0x90, 0xbf) && rest_continue(4) ? 4 : 0;
    if (lead >= 0xf1 && lead <= 0xf3) return second_in(0x80, 0xbf) && rest_continue(4) ? 4 : 0;
    // F4 90 would start a value above U+10FFFF.
    if (lead == 0xf4) return second_in(0x80, 0x8f) && rest_continue(4) ? 4 : 0;
    return 0;
}

} // namespace

bool is_utf8_text(std::string_view bytes)
{
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t size = bytes.size();
    std::size_t i = 0;
    constexpr std::uint64_t high_bits = 0x8080808080808080ull;
    while (i < size) {
        while (i + 16 <= size) {
            std::uint64_t a, b;
            // memcpy allows the read at any alignment.
            std::memcpy(&a, data + i, 8);
            std::memcpy(&b, data + i + 8, 8);
            if ((a | b) & high_bits) break;
            i += 16;
        }
        // Finds the exact non-ASCII byte within the block that stopped the fast loop, and covers a
        // tail shorter than 16 bytes.
        while (i < size && data[i] < 0x80)
            ++i;
        if (i == size) break;
        std::size_t length = sequence_length(data + i, size - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

bool has_nul_byte(std::string_view bytes)
{
    // An empty view may hold a null pointer, which memchr must not be given.
    return !bytes.empty() && std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
}

} // namespace lv::workspace
