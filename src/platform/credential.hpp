#pragma once
// The bearer credential of the model gateway, read from where the user keeps it.

#include "app/app_error.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace lv::platform {

// The variable a user or a test sets to give the credential; no child program inherits it.
constexpr std::string_view gateway_token_variable = "LUMAVELL_GATEWAY_TOKEN";

// LUMAVELL_GATEWAY_TOKEN when it is set (even empty), else the Secret Service item whose
// attribute "service" is "lumavell-gateway". Credentials when neither gives one. The value is
// passed to the gateway only: never stored, logged or shown.
AppResult<std::string> read_gateway_credential();

} // namespace lv::platform
