#pragma once
// JSON text written straight into a string, escaped byte for byte as dump_json writes it, for
// answers too large to build as a value first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace lv {

// A value already written as JSON text.
struct JsonText {
    std::string text;
};

// The most bytes write_json_string writes for a text of `size` bytes: each as \u00xx, and the quotes.
constexpr std::size_t json_string_room(std::size_t size)
{
    return 6 * size + 2;
}

// Writes `text` as a JSON string at `out`, which has json_string_room(text.size()) bytes of room,
// and returns the end of what it wrote: the quote, the backslash and U+0000..U+001F escaped (\b
// \t \n \f \r in their short forms, the others as \u00xx), every other character as it is, and
// each invalid UTF-8 sequence (its longest prefix that could still have begun a valid one, or a
// single byte) replaced by one U+FFFD.
char* write_json_string(char* out, std::string_view text);

inline char* write_raw(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Appends what `write` writes at most `room` bytes of: it takes where to start and returns the end.
template <class Write> void append_written(std::string& out, std::size_t room, Write&& write)
{
    std::size_t size = out.size();
    out.resize_and_overwrite(
        size + room, [&](char* data, std::size_t) { return static_cast<std::size_t>(write(data + size) - data); });
}

void append_json_string(std::string& out, std::string_view text);
void append_json_integer(std::string& out, std::int64_t value);

// The text in front of each member's value of an object with these keys: {"a": then ,"b": and so on.
template <std::size_t N> std::array<std::string, N> member_heads(const std::array<std::string_view, N>& keys)
{
    std::array<std::string, N> heads;
    for (std::size_t i = 0; i < N; ++i) {
        heads[i].push_back(i == 0 ? '{' : ',');
        append_json_string(heads[i], keys[i]);
        heads[i].push_back(':');
    }
    return heads;
}

} // namespace lv
