/*
 * Converts between JSON text and the two value types. Parsing first repairs surrogates if asked,
 * then checks the depth, and only then builds a value, so failures come back as nullopt rather
 * than as a parse exception.
 */
#include "util/json.hpp"

#include "util/json_scan.hpp"

namespace lv {

std::string dump_json(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_json(const RecordJson& value)
{
    return value.dump(-1, ' ', false, RecordJson::error_handler_t::replace);
}

std::optional<Json> parse_json(std::string_view text, JsonReading reading)
{
    std::optional<std::string> repaired;
    // `text` is pointed at the repaired copy, so `repaired` must outlive the parse below.
    if (reading.replace_unpaired_surrogates) repaired = replace_unpaired_surrogates(text);
    if (repaired) text = *repaired;
    if (!json_depth_within(text, reading.max_depth)) return std::nullopt;
    // The final false turns exceptions off; a syntax error yields a discarded value instead.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

RecordJson to_record_json(const Json& value)
{
    // Json iterates objects in key order, so the copy keeps that order.
    switch (value.type()) {
    // Recurses once per nesting level, so the depth limit of parse_json also bounds the stack used
    // here.
    case Json::value_t::object: {
        RecordJson out = RecordJson::object();
        for (auto& [key, member] : value.items())
            out[key] = to_record_json(member);
        return out;
    }
    case Json::value_t::array: {
        RecordJson out = RecordJson::array();
        for (auto& member : value)
            out.push_back(to_record_json(member));
        return out;
    }
    case Json::value_t::string:
        return value.get_ref<const std::string&>();
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<std::int64_t>();
    // Kept apart from signed integers because 18446744073709551615 would not fit in an int64_t.
    case Json::value_t::number_unsigned:
        return value.get<std::uint64_t>();
    case Json::value_t::number_float:
        return value.get<double>();
    default:
        return nullptr;
    }
}

} // namespace lv
