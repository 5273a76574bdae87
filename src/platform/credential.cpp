#include "platform/credential.hpp"

#include <cstdlib>
#include <libsecret/secret.h>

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

} // namespace

AppResult<std::string> read_gateway_credential()
{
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
