# The updater's build settings, compiled into the host as generated/host/update_settings.hpp:
# the update host (LUMAVELL_UPDATE_HOST, empty: no update checks) and the minisign public key
# the updater trusts (LUMAVELL_UPDATER_PUBKEY_FILE). The secret key never enters the repository.

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMAVELL_UPDATER_PUBKEY_FILE})
file(READ ${LUMAVELL_UPDATER_PUBKEY_FILE} updater_pubkey_text)
if(NOT updater_pubkey_text MATCHES "^untrusted comment: [^\n]*\nRW[A-Za-z0-9+/]+=*\n$")
    message(FATAL_ERROR "${LUMAVELL_UPDATER_PUBKEY_FILE} is not a minisign public-key file")
endif()
if(NOT LUMAVELL_UPDATE_HOST MATCHES "^([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?)?$")
    message(FATAL_ERROR "LUMAVELL_UPDATE_HOST must be a host name, optionally with a port")
endif()
string(REPLACE "\n" "\\n" updater_pubkey_literal "${updater_pubkey_text}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/host/update_settings.hpp CONTENT
"#pragma once
// Generated from the build settings; do not edit.

#include <string_view>

namespace lv::host {

inline constexpr std::string_view update_host = \"${LUMAVELL_UPDATE_HOST}\";
inline constexpr std::string_view updater_public_key_file = \"${updater_pubkey_literal}\";

} // namespace lv::host
")
