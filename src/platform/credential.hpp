#pragma once
// The bearer credential of the model gateway, read from where the user keeps it.

#include "util/app_error.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace lv::platform {

// The variable a user or a test sets to give the credential; no child program inherits it.
constexpr std::string_view gateway_token_variable = "LUMAVELL_GATEWAY_TOKEN";

// The start-up step, before any other thread runs: takes LUMAVELL_GATEWAY_TOKEN out of the
// environment into this process's own memory (its bytes wiped where the system shows them, so
// neither a program started later nor another process of the user finds it there), and makes the
// process undumpable, so no core file or reader of its memory gets the credential either.
void take_gateway_token_at_start();

// The token taken at start-up (even empty); without that step, LUMAVELL_GATEWAY_TOKEN when it is
// set (even empty). Else the Secret Service item whose attribute "service" is
// "lumavell-gateway". Credentials when none gives one. The value is passed to the gateway only:
// never stored, logged or shown.
AppResult<std::string> read_gateway_credential();

} // namespace lv::platform
