/*
 * Checks the two texts an AppError gives: message(), a sentence fit to show a user, and
 * diagnostic(), which names the variant and carries its detail. A table pairs both texts for each
 * factory call, and a second test checks that an operating system error stays out of the message
 * yet can still be read through io_error().
 */
#include "util/app_error.hpp"

#include <gtest/gtest.h>

namespace lv {
namespace {

TEST(AppError, UserMessagesByVariant)
{
    struct Case {
        AppError error;
        const char* message;
        // The variant's name, with its detail in parentheses where it has one. Validation and
        // provider texts appear in both strings, while the database detail shows up only here.
        const char* diagnostic;
    } cases[] = {
        { AppError::database("disk I/O error"), "The local database could not complete this operation. Please retry.",
            "Database(disk I/O error)" },
        { AppError::state_unavailable(), "The workspace is unavailable. Restart the app and try again.",
            "StateUnavailable" },
        { AppError::validation("Use a shorter name."), "Use a shorter name.", "Validation(Use a shorter name.)" },
        { AppError::not_found(), "This conversation no longer exists.", "NotFound" },
        { AppError::provider("Could not reach Lumavell."), "Could not reach Lumavell.",
            "Provider(Could not reach Lumavell.)" },
        { AppError::cancelled(), "Response stopped.", "Cancelled" },
        { AppError::credentials(), "The gateway credential is not accessible. Please try again.", "Credentials" },
        { AppError::file_system(std::make_error_code(std::errc::permission_denied)),
            "The project file operation failed. Check that the folder still exists and that you have permission to "
            "access it.",
            "FileSystem(Permission denied)" },
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(c.error.diagnostic(), c.diagnostic);
    }
}

TEST(AppError, OperatingSystemTextNeverReachesTheMessage)
{
    auto error = AppError::file_system(std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(error.message().find("Permission denied"), std::string::npos);
    // The code itself is kept, so callers can still branch on the cause.
    EXPECT_EQ(error.io_error(), std::errc::permission_denied);
}

} // namespace
} // namespace lv
