#pragma once
// JSON value types: byte-ordered keys for generic values, declared order for records.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace lv {

// Generic values (request bodies, tool inputs, the tool catalogue): object keys in ascending byte order.
using Json = nlohmann::json;
// Records written member by member (Message, Conversation, events): keys in the order they are set.
using RecordJson = nlohmann::ordered_json;

// Compact text of a value. Invalid UTF-8 in strings is replaced with U+FFFD instead of throwing.
std::string dump_json(const Json& value);
std::string dump_json(const RecordJson& value);

// The deepest nesting of arrays and objects a value taken from outside may have. Below the store's
// JSON check (2,000 levels) with room for the block list around a tool input, and shallow enough
// for the steps that copy, compare or write a value by recursion.
inline constexpr std::size_t max_json_depth = 1000;

struct JsonReading {
    std::size_t max_depth = max_json_depth;
    // Reads an unpaired UTF-16 surrogate escape as U+FFFD instead of refusing the text, as the
    // page's own text encoder treats a lone half of a pair.
    bool replace_unpaired_surrogates = false;
};

// Parses one JSON text; nullopt when it is not exactly one valid JSON value or nests deeper
// than `reading.max_depth`. The depth is checked on the text before any value is built.
std::optional<Json> parse_json(std::string_view text, JsonReading reading = {});

// A generic value as a record value, keeping its byte-ordered keys.
RecordJson to_record_json(const Json& value);

} // namespace lv
