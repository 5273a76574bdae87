#pragma once
// Reads command arguments by key, in order, with the host's rejection texts.

#include "host/channel.hpp"
#include "host/command_call.hpp"
#include "util/app_error.hpp"
#include "util/json.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lv::app {

// Why a call was rejected: an argument that could not be read, or the body's error.
struct Rejection {
    RecordJson value;
    Rejection(const AppError& error) // NOLINT: bodies return their AppError unchanged
        : value(error.message())
    {
    }
    static Rejection text(std::string message)
    {
        Rejection rejection;
        rejection.value = std::move(message);
        return rejection;
    }

private:
    Rejection() = default;
};

// A body's answer: a value, or one already written as JSON text.
using Answer = std::variant<RecordJson, JsonText>;
using CommandOutcome = std::expected<Answer, Rejection>;

// The decoder's description of a value that does not have the expected JSON type.
std::string describe_mismatch(const Json& value, std::string_view expected);

// A string member of a record argument, or the decoder's text for a missing or mistyped one.
std::expected<std::string, std::string> string_member(const Json& object, std::string_view key);

class ArgReader {
public:
    ArgReader(const CommandCall& call);

    std::expected<std::string, Rejection> string(std::string_view key) const;
    std::expected<std::optional<std::string>, Rejection> optional_string(std::string_view key) const;
    std::expected<bool, Rejection> boolean(std::string_view key) const;
    std::expected<std::uint16_t, Rejection> u16(std::string_view key) const;
    std::expected<std::shared_ptr<host::Channel>, Rejection> channel(std::string_view key) const;

    // A record or enumeration: `decode` returns the value or the reason it cannot be read.
    template <class T>
    std::expected<T, Rejection> record(
        std::string_view key, const std::function<std::expected<T, std::string>(const Json&)>& decode) const
    {
        auto value = required(key);
        if (!value) return std::unexpected(value.error());
        auto decoded = decode(**value);
        if (!decoded) return std::unexpected(invalid(key, decoded.error()));
        return std::move(*decoded);
    }

    // "invalid args `key` for command `name`: reason"
    Rejection invalid(std::string_view key, std::string_view reason) const;

private:
    std::expected<const Json*, Rejection> required(std::string_view key) const;
    const Json* find(std::string_view key) const;

    const CommandCall& call_;
};

} // namespace lv::app
