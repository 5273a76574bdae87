/*
 * Reads command arguments by key from a call's JSON and turns a missing or mistyped one into a
 * rejection that names the key and the command. The typed readers start from required, except
 * optional_string, which uses find directly so that absence is not an error. describe_mismatch
 * words the type errors, both here and for decoders of record arguments. The reader keeps a
 * reference to the call, so the call must outlive it.
 */
#include "app/arg_reader.hpp"

namespace lv::app {

std::string describe_mismatch(const Json& value, std::string_view expected)
{
    std::string found;
    switch (value.type()) {
    case Json::value_t::null:
        found = "null";
        break;
    case Json::value_t::boolean:
        found = std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        // A 3 where text was wanted reads "invalid type: integer `3`, expected a string".
        found = "integer `" + value.dump() + "`";
        break;
    case Json::value_t::number_float:
        found = "floating point `" + value.dump() + "`";
        break;
    case Json::value_t::string:
        found = "string " + dump_json(value);
        break;
    case Json::value_t::array:
        found = "sequence";
        break;
    // Objects land here, since every other kind that JSON text can hold has its own case.
    default:
        found = "map";
        break;
    }
    return "invalid type: " + found + ", expected " + std::string(expected);
}

std::expected<std::string, std::string> string_member(const Json& object, std::string_view key)
{
    auto found = object.find(key);
    // find on a value that is not an object gives end(), so such a value would be reported as a
    // missing field; check is_object first for a better message.
    if (found == object.end()) return std::unexpected("missing field `" + std::string(key) + "`");
    if (!found->is_string()) return std::unexpected(describe_mismatch(*found, "a string"));
    return found->get<std::string>();
}

ArgReader::ArgReader(const CommandCall& call)
    : call_(call)
{
}

const Json* ArgReader::find(std::string_view key) const
{
    // Arguments that are not an object hold no keys, so required readers report the key as
    // missing.
    if (!call_.args.is_object()) return nullptr;
    auto found = call_.args.find(key);
    // The pointer leads into the call's own JSON and is valid only while that is alive and
    // unchanged.
    return found == call_.args.end() ? nullptr : &*found;
}

Rejection ArgReader::invalid(std::string_view key, std::string_view reason) const
{
    return Rejection::text(
        "invalid args `" + std::string(key) + "` for command `" + call_.name + "`: " + std::string(reason));
}

std::expected<const Json*, Rejection> ArgReader::required(std::string_view key) const
{
    const Json* value = find(key);
    if (!value)
        return std::unexpected(invalid(key, "command " + call_.name + " missing required key " + std::string(key)));
    return value;
}

std::expected<std::string, Rejection> ArgReader::string(std::string_view key) const
{
    auto value = required(key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string()) return std::unexpected(invalid(key, describe_mismatch(**value, "a string")));
    return (*value)->get<std::string>();
}

std::expected<std::optional<std::string>, Rejection> ArgReader::optional_string(std::string_view key) const
{
    const Json* value = find(key);
    // An absent key and an explicit null both give an empty optional; an empty string is still a
    // value.
    if (!value || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) return std::unexpected(invalid(key, describe_mismatch(*value, "a string")));
    return std::optional<std::string>(value->get<std::string>());
}

std::expected<bool, Rejection> ArgReader::boolean(std::string_view key) const
{
    auto value = required(key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_boolean()) return std::unexpected(invalid(key, describe_mismatch(**value, "a boolean")));
    return (*value)->get<bool>();
}

std::expected<std::uint16_t, Rejection> ArgReader::u16(std::string_view key) const
{
    auto value = required(key);
    if (!value) return std::unexpected(value.error());
    const Json& number = **value;
    // Parsed non-negative integers are stored as unsigned, so 65535 passes here, while 65536 and
    // -1 go on to the range message. A value of 3.0 is a float and gets the type message at the
    // end.
    if (number.is_number_unsigned() && number.get<std::uint64_t>() <= 65535)
        return static_cast<std::uint16_t>(number.get<std::uint64_t>());
    // A negative integer or one past 65535.
    if (number.is_number_integer())
        return std::unexpected(invalid(key, "invalid value: integer `" + number.dump() + "`, expected u16"));
    return std::unexpected(invalid(key, describe_mismatch(number, "u16")));
}

std::expected<std::shared_ptr<host::Channel>, Rejection> ArgReader::channel(std::string_view key) const
{
    auto value = required(key);
    if (!value) return std::unexpected(value.error());
    const Json& reference = **value;
    // The accepted form is {"$channel": 7}. For a non-object, id is only a placeholder, and the
    // is_object test comes first so that it is not used.
    auto id = reference.is_object() ? reference.find("$channel") : reference.end();
    if (!reference.is_object() || id == reference.end() || !id->is_number_unsigned())
        return std::unexpected(invalid(key, describe_mismatch(reference, "a channel reference")));
    std::shared_ptr<host::Channel> channel;
    // A call without an open_channel function ends in the same "unknown channel" rejection as an
    // id that yields no channel.
    if (call_.open_channel) channel = call_.open_channel(id->get<std::uint64_t>());
    if (!channel) return std::unexpected(invalid(key, "unknown channel"));
    return channel;
}

} // namespace lv::app
