#include "platform/credential.hpp"

#include "platform/process_privacy.hpp"

#include <cstdlib>
#include <libsecret/secret.h>
#include <optional>

namespace lv::platform {

namespace {

// Any item with the attribute matches, whichever schema stored it (secret-tool, a keyring UI).
const SecretSchema* gateway_schema()
{
    static const SecretSchema schema = {
        "app.lumavell.Gateway",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

// The token as start-up took it: written once before any other thread runs, only read afterwards.
std::optional<std::string>& taken_token()
{
    static std::optional<std::string> token;
    return token;
}

} // namespace

void take_gateway_token_at_start()
{
    taken_token() = withdraw_environment_variable(gateway_token_variable);
    make_process_undumpable();
}

AppResult<std::string> read_gateway_credential()
{
    if (const auto& token = taken_token()) return *token;
    // Set only when start-up did not take it, as in tests that run the commands in-process.
    if (const char* token = std::getenv(gateway_token_variable.data())) return std::string(token);

    GError* error = nullptr;
    gchar* secret
        = secret_password_lookup_sync(gateway_schema(), nullptr, &error, "service", "lumavell-gateway", nullptr);
    if (error) g_error_free(error);
    if (!secret) return std::unexpected(AppError::credentials());
    std::string value(secret);
    // Wipes the service's copy before freeing it.
    secret_password_free(secret);
    return value;
}

} // namespace lv::platform
