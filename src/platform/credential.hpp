#pragma once
// The bearer credential of the model gateway, read from where the user keeps it.

#include "app/app_error.hpp"

#include <expected>
#include <string>

namespace lv::platform {

// LUMAVELL_GATEWAY_TOKEN when it is set (even empty), else the Secret Service item whose
// attribute "service" is "lumavell-gateway". Credentials when neither gives one. The value is
// passed to the gateway only: never stored, logged or shown.
AppResult<std::string> read_gateway_credential();

} // namespace lv::platform
