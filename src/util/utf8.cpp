/*
 * Checks, decodes, encodes, trims and repairs UTF-8 held in plain bytes. One strict check of a
 * single sequence underlies validation, decoding and repair, and the forward scans advance by the
 * length it reports, or by one byte where it reports none. Counting and walking backwards rely on
 * continuation bytes having the form 10xxxxxx instead. The functions share no state, and the
 * trimmed or shortened views they return point into the caller's text.
 */
#include "util/utf8.hpp"

namespace lv {

namespace {

// Length of the valid sequence starting at `offset`, or 0 when the bytes there are not valid UTF-8.
std::size_t valid_sequence_length(std::string_view text, std::size_t offset, char32_t* out)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    // The offset must lie inside the text, because the first byte is read before any length is
    // compared.
    std::size_t left = text.size() - offset;
    unsigned char first = byte(0);
    if (first < 0x80) {
        if (out) *out = first;
        return 1;
    }
    std::size_t length;
    char32_t scalar;
    // The smallest value that needs this many bytes; anything lower is an overlong form.
    char32_t minimum;
    if ((first & 0xe0) == 0xc0) {
        length = 2, scalar = first & 0x1f, minimum = 0x80;
    } else if ((first & 0xf0) == 0xe0) {
        length = 3, scalar = first & 0x0f, minimum = 0x800;
    } else if ((first & 0xf8) == 0xf0) {
        length = 4, scalar = first & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid. Leaving here also keeps the loop below
    // from reading past the end.
    if (left < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        scalar = (scalar << 6) | (byte(i) & 0x3f);
    }
    // The bit patterns alone let through overlong forms, surrogates and values above U+10FFFF. C0
    // 80 gathers to 0, below its minimum of 0x80, and ED A0 80 gathers to 0xD800, a surrogate.
    if (scalar < minimum || scalar > 0x10ffff || (scalar >= 0xd800 && scalar <= 0xdfff)) return 0;
    if (out) *out = scalar;
    return length;
}

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

} // namespace

bool is_valid_utf8(std::string_view bytes)
{
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // Fast path over ASCII.
        if (static_cast<unsigned char>(bytes[offset]) < 0x80) {
            ++offset;
            continue;
        }
        std::size_t length = valid_sequence_length(bytes, offset, nullptr);
        if (length == 0) return false;
        offset += length;
    }
    return true;
}

char32_t decode_scalar(std::string_view text, std::size_t& offset)
{
    char32_t scalar = 0xfffd;
    std::size_t length = valid_sequence_length(text, offset, &scalar);
    // Moves on by at least one byte even over bad input, so loops that decode to the end of the
    // text come to a stop.
    offset += length == 0 ? 1 : length;
    return length == 0 ? 0xfffd : scalar;
}

std::size_t count_scalars(std::string_view text)
{
    std::size_t count = 0;
    // Counts the bytes that begin a sequence: the euro sign, E2 82 AC, adds one. A stray
    // continuation byte adds nothing, though decode_scalar steps over it as one scalar, so the two
    // agree only on valid text.
    for (unsigned char c : text)
        if ((c & 0xc0) != 0x80) ++count;
    return count;
}

std::string_view first_scalars(std::string_view text, std::size_t count)
{
    std::size_t offset = 0;
    while (offset < text.size() && count > 0) {
        decode_scalar(text, offset);
        --count;
    }
    return text.substr(0, offset);
}

std::string_view last_scalars(std::string_view text, std::size_t count)
{
    std::size_t offset = text.size();
    while (offset > 0 && count > 0) {
        --offset;
        // Only a byte that begins a sequence uses up the count. For the last 2 scalars of a, euro
        // sign, b the offset goes from 5 to 4, then back over two continuation bytes to 1.
        if ((static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80) --count;
    }
    return text.substr(offset);
}

// Cuts the value into groups of six bits behind a lead byte that tells the length: U+20AC becomes
// E2 82 AC. The range is the caller's duty; it is not checked here.
std::string encode_scalar(char32_t scalar)
{
    std::string out;
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
    return out;
}

std::string_view trim_unicode_start(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        // Decoding advances a copy, so begin moves only once the scalar has proved to be white
        // space.
        std::size_t next = begin;
        if (!is_white_space(decode_scalar(text, next))) break;
        begin = next;
    }
    return text.substr(begin);
}

std::string_view trim_unicode_end(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the start of the previous scalar.
        std::size_t start = end - 1;
        // A text ending in U+3000, bytes E3 80 80, steps back from the last byte to E3 before
        // decoding.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80)
            --start;
        std::size_t probe = start;
        if (!is_white_space(decode_scalar(text, probe))) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_unicode(std::string_view text)
{
    return trim_unicode_end(trim_unicode_start(text));
}

bool is_white_space_scalar(char32_t scalar)
{
    return is_white_space(scalar);
}

bool is_control_scalar(char32_t scalar)
{
    return scalar <= 0x1f || (scalar >= 0x7f && scalar <= 0x9f);
}

bool has_control_character(std::string_view text)
{
    std::size_t offset = 0;
    while (offset < text.size()) {
        // Whole scalars are tested because 0x80 to 0x9f also occur as continuation bytes: the euro
        // sign contains 0x82 but is no control character.
        if (is_control_scalar(decode_scalar(text, offset))) return true;
    }
    return false;
}

std::string to_valid_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        std::size_t length = valid_sequence_length(bytes, offset, nullptr);
        if (length == 0) {
            out += "\xef\xbf\xbd";
            // One byte at a time, so a cut-off E2 82 yields two replacement characters.
            ++offset;
        } else {
            out.append(bytes.substr(offset, length));
            offset += length;
        }
    }
    return out;
}

} // namespace lv
