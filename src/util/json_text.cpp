#include "util/json_text.hpp"

#include <algorithm>
#include <charconv>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lv {

namespace {

constexpr std::uint64_t every_byte = 0x0101010101010101;
constexpr std::uint64_t high_bits = 0x8080808080808080;
constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Whether any of the eight bytes is below 0x20, a quote, a backslash or not ASCII. A byte's high
// bit is set after the subtractions when it is below the amount (a quote or a backslash after the
// exclusive or is zero) or was set before; a borrow can only spread from a byte found already.
bool word_needs_care(std::uint64_t word)
{
    std::uint64_t found = (word - every_byte * 0x20) | ((word ^ (every_byte * '"')) - every_byte)
        | ((word ^ (every_byte * '\\')) - every_byte) | word;
    return (found & high_bits) != 0;
}

#if defined(__SSE2__)
// The same for sixteen bytes. Compared as signed bytes, those below 0x20 are the control
// characters and every byte that is not ASCII.
bool block_needs_care(__m128i block)
{
    __m128i found = _mm_or_si128(_mm_cmplt_epi8(block, _mm_set1_epi8(0x20)),
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'))));
    return _mm_movemask_epi8(found) != 0;
}
#endif

bool byte_needs_care(unsigned char byte)
{
    return byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80;
}

// How many bytes from `at` form a valid sequence, or, as a negative count, how many to replace
// by one U+FFFD: the lead and the continuations that still fit it, at least one byte.
std::ptrdiff_t sequence_at(const unsigned char* at, const unsigned char* end)
{
    unsigned char lead = at[0];
    std::ptrdiff_t length;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0; // overlong below
        if (lead == 0xED) high = 0x9F; // surrogates above
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90; // overlong below
        if (lead == 0xF4) high = 0x8F; // beyond U+10FFFF above
    } else {
        return -1;
    }
    for (std::ptrdiff_t i = 1; i < length; ++i) {
        if (at + i == end) return -i;
        unsigned char next = at[i];
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return -i;
    }
    return length;
}

char* write_escape(char* out, unsigned char byte)
{
    // The characters with a short form, and the letter of each; the others as \u00xx.
    constexpr std::string_view short_forms = "\"\\\b\t\n\f\r";
    constexpr std::string_view letters = "\"\\btnfr";
    static constexpr char hex[] = "0123456789abcdef";
    *out++ = '\\';
    if (auto found = short_forms.find(static_cast<char>(byte)); found != std::string_view::npos) {
        *out++ = letters[found];
        return out;
    }
    out = write_raw(out, "u00");
    *out++ = hex[byte >> 4];
    *out++ = hex[byte & 0xF];
    return out;
}

// Writes the byte or sequence at `at` and moves past it.
inline char* write_careful(char* out, const unsigned char*& at, const unsigned char* end)
{
    unsigned char byte = *at;
    if (!byte_needs_care(byte)) {
        *out++ = static_cast<char>(byte);
        ++at;
        return out;
    }
    if (byte < 0x80) {
        ++at;
        return write_escape(out, byte);
    }
    std::ptrdiff_t length = sequence_at(at, end);
    if (length < 0) {
        at -= length;
        return write_raw(out, replacement);
    }
    out = write_raw(out, std::string_view(reinterpret_cast<const char*>(at), static_cast<std::size_t>(length)));
    at += length;
    return out;
}

} // namespace

char* write_json_string(char* out, std::string_view text)
{
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = at + text.size();
    *out++ = '"';
#if defined(__SSE2__)
    // Plain blocks of sixteen go out as they are, up to the first that needs care.
    for (; end - at >= 16; at += 16, out += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        if (block_needs_care(block)) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    }
#endif
    if (text.size() >= sizeof(std::uint64_t)) {
        // Eight plain bytes go out as one word; any other eight byte by byte.
        std::uint64_t word;
        while (end - at >= 8) {
            std::memcpy(&word, at, sizeof word);
            if (!word_needs_care(word)) {
                std::memcpy(out, &word, sizeof word);
                out += sizeof word;
                at += sizeof word;
                continue;
            }
            for (const auto* stop = at + 8; at < stop;)
                out = write_careful(out, at, end);
        }
        // The last word overlaps bytes already written: when all eight are plain, those went out
        // as themselves just before `out`, and writing them again changes nothing.
        if (at < end) {
            std::memcpy(&word, end - 8, sizeof word);
            if (!word_needs_care(word)) {
                std::memcpy(out - (8 - (end - at)), &word, sizeof word);
                out += end - at;
                at = end;
            }
        }
    }
    while (at < end)
        out = write_careful(out, at, end);
    *out++ = '"';
    return out;
}

void append_json_string(std::string& out, std::string_view text)
{
    append_written(out, json_string_room(text.size()), [&](char* at) { return write_json_string(at, text); });
}

void append_json_integer(std::string& out, std::int64_t value)
{
    append_written(out, 20, [&](char* at) { return std::to_chars(at, at + 20, value).ptr; });
}

} // namespace lv
