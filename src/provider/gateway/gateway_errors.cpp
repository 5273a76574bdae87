/*
 * Chooses the message for a failed exchange with the gateway: two fixed ones, and one picked by
 * HTTP status.
 */
#include "provider/gateway/gateway_errors.hpp"

namespace lv::provider {

AppError unreachable_error()
{
    return AppError::provider(std::string(unreachable_text));
}

AppError invalid_response_error()
{
    return AppError::provider(std::string(invalid_response_text));
}

// The first match wins. 503 is the unavailable service, and 429 with no code or an unknown one is
// the rate limit. 401 matches nothing and gets the last, general message, as does a 302.
AppError gateway_error_message(std::uint16_t status, const std::optional<std::string>& code)
{
    if (status == 400 || status == 404) return AppError::provider("Lumavell could not accept this request.");
    if (status == 413) return AppError::provider("This conversation is too large. Start a new conversation.");
    if (status == 429) {
        if (code && *code == "reply_in_progress")
            return AppError::provider("Another reply is still running for this account. Wait for it to finish, "
                                      "then try again.");
        return AppError::provider("The service rate limit was reached.");
    }
    if (status >= 500 && status <= 599)
        return AppError::provider("Lumavell model service is currently unavailable. Please try again later.");
    return AppError::provider("Lumavell could not complete this request.");
}

} // namespace lv::provider
