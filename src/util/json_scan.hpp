#pragma once
// Scans of JSON text that build no value: nesting depth, unpaired surrogate escapes, and the
// leading members of an object that cannot be read whole. None of them recurses.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

// Whether no array or object in the text lies more than `limit` levels deep ("[]" is one level,
// a bare scalar none). Brackets inside strings do not count. Only meaningful for valid JSON; any
// other text is left for the parser to refuse.
bool json_depth_within(std::string_view text, std::size_t limit);

// The text with each \uXXXX escape of an unpaired UTF-16 surrogate (a high one not followed by
// a low one, or a low one alone) replaced by \uFFFD, as a JavaScript TextEncoder encodes such a
// half. nullopt when the text holds none.
std::optional<std::string> replace_unpaired_surrogates(std::string_view text);

// The scalar members of a top-level object, read from the start of the text up to its first
// fault; nested values are skipped. What a message that cannot be read whole still says about
// itself. An empty object when the text does not begin as an object.
nlohmann::json leading_scalar_members(std::string_view text);

} // namespace lv
