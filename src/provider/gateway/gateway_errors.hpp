#pragma once
// The gateway's failures as the user reads them.

#include "util/app_error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lv::provider {

inline constexpr std::string_view unreachable_text = "Could not reach Lumavell.";
inline constexpr std::string_view invalid_response_text = "Lumavell sent an invalid or incomplete response.";
inline constexpr std::string_view stopped_responding_text = "Lumavell stopped responding. Please try again.";
inline constexpr std::string_view interrupted_text = "Lumavell interrupted this response. Please try again.";
inline constexpr std::string_view length_limit_text
    = "The reply reached its length limit partway through a change. Ask for it in smaller parts, such as one "
      "file at a time.";

// A transport failure of any kind: resolution, connection, TLS, a broken connection, a time-out.
AppError unreachable_error();
// An unusable answer.
AppError invalid_response_error();

// The message of a failure status; the code (the error body's error.code) matters only for 429.
AppError gateway_error_message(std::uint16_t status, const std::optional<std::string>& code);

} // namespace lv::provider
