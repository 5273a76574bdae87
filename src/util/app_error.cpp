/*
 * Builds file system errors and turns an AppError into two texts: a sentence for the user and a
 * diagnostic line. The user's sentence is fixed for each kind except Validation and Provider,
 * which show their own detail, so Database and FileSystem details appear only in the diagnostic.
 */
#include "util/app_error.hpp"

namespace lv {

AppError AppError::file_system(std::error_code error, std::string detail)
{
    // Without a detail the system's own text for the code is used. The code is stored as well and
    // takes part in operator==, so equal details with different codes compare unequal.
    AppError result(Kind::FileSystem, detail.empty() ? error.message() : std::move(detail));
    result.io_ = error;
    return result;
}

std::string AppError::message() const
{
    switch (kind_) {
    case Kind::Database:
        return "The local database could not complete this operation. Please retry.";
    case Kind::StateUnavailable:
        return "The workspace is unavailable. Restart the app and try again.";
    case Kind::Validation:
    case Kind::Provider:
        return detail_;
    case Kind::NotFound:
        return "This conversation no longer exists.";
    case Kind::Cancelled:
        return "Response stopped.";
    case Kind::Credentials:
        return "The gateway credential is not accessible. Please try again.";
    case Kind::FileSystem:
        return "The project file operation failed. Check that the folder still exists and that you have "
               "permission to access it.";
    }
    // Reached only if `kind_` holds no listed value; without a default case, compilers can warn
    // when a new Kind is not handled.
    return {};
}

std::string AppError::diagnostic() const
{
    switch (kind_) {
    case Kind::Database:
        return "Database(" + detail_ + ")";
    case Kind::StateUnavailable:
        return "StateUnavailable";
    case Kind::Validation:
        return "Validation(" + detail_ + ")";
    case Kind::NotFound:
        return "NotFound";
    case Kind::Provider:
        return "Provider(" + detail_ + ")";
    case Kind::Cancelled:
        return "Cancelled";
    case Kind::Credentials:
        return "Credentials";
    case Kind::FileSystem:
        return "FileSystem(" + detail_ + ")";
    }
    return {};
}

std::string app_error_message(const AppError& error)
{
    return error.message();
}

} // namespace lv
