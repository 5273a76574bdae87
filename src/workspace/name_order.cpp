/*
 * Lower-cases names, directly for pure ASCII and otherwise with ICU by way of UTF-16. If ICU
 * reports a failure the text is returned unchanged, so callers see no error.
 */
#include "workspace/name_order.hpp"

#include <unicode/ustring.h>
#include <unicode/utypes.h>
#include <vector>

namespace lv::workspace {

namespace {

bool is_ascii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

} // namespace

std::string unicode_lower(std::string_view text)
{
    if (is_ascii(text)) {
        std::string lower(text);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return lower;
    }
    UErrorCode status = U_ZERO_ERROR;
    // UTF-16 never needs more units than UTF-8 has bytes: two bytes become one unit, four become
    // two. The extra unit leaves room for a terminator.
    std::vector<UChar> wide(text.size() + 1);
    int32_t wide_length = 0;
    u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_length, text.data(),
        static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::string(text);

    // Lower-casing may lengthen the text (U+0130 becomes two code points); retry with the size asked for.
    std::vector<UChar> lower(static_cast<std::size_t>(wide_length) + 8);
    status = U_ZERO_ERROR;
    // The empty locale selects ICU's root rules, so the result does not depend on the machine's
    // language.
    int32_t lower_length
        = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), wide_length, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        lower.resize(static_cast<std::size_t>(lower_length));
        // ICU calls return at once when status already holds a failure, so the retry needs it
        // cleared.
        status = U_ZERO_ERROR;
        lower_length
            = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), wide_length, "", &status);
    }
    if (U_FAILURE(status)) return std::string(text);

    // One UTF-16 unit takes at most three UTF-8 bytes; a surrogate pair takes four for its two
    // units.
    std::string out(static_cast<std::size_t>(lower_length) * 3, '\0');
    int32_t out_length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, lower.data(), lower_length, &status);
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(out_length));
    return out;
}

} // namespace lv::workspace
