#pragma once
// JSON value types: byte-ordered keys for generic values, declared order for records.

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

// Parses one JSON text; nullopt when it is not exactly one valid JSON value.
std::optional<Json> parse_json(std::string_view text);

// A generic value as a record value, keeping its byte-ordered keys.
RecordJson to_record_json(const Json& value);

} // namespace lv
