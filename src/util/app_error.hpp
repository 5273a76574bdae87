#pragma once
// AppError: the one error of every command; its message is all the user interface shows of a failure.

#include <expected>
#include <string>
#include <system_error>

namespace lv {

class AppError {
public:
    // In this order.
    enum class Kind {
        Database,
        StateUnavailable,
        Validation,
        NotFound,
        Provider,
        Cancelled,
        Credentials,
        FileSystem,
    };

    static AppError database(std::string detail) { return AppError(Kind::Database, std::move(detail)); }
    static AppError state_unavailable() { return AppError(Kind::StateUnavailable, {}); }
    static AppError validation(std::string message) { return AppError(Kind::Validation, std::move(message)); }
    static AppError not_found() { return AppError(Kind::NotFound, {}); }
    static AppError provider(std::string message) { return AppError(Kind::Provider, std::move(message)); }
    static AppError cancelled() { return AppError(Kind::Cancelled, {}); }
    static AppError credentials() { return AppError(Kind::Credentials, {}); }
    static AppError file_system(std::error_code error, std::string detail = {});

    Kind kind() const { return kind_; }
    bool is(Kind kind) const { return kind_ == kind; }

    // The carried text: the SQLite error, the Validation or Provider message, or the I/O error's text.
    const std::string& detail() const { return detail_; }
    // The operating system's error of a FileSystem failure.
    std::error_code io_error() const { return io_; }

    // The sentence the user sees.
    std::string message() const;
    // Variant name, with the carried value in parentheses for Database, Validation, Provider and FileSystem.
    std::string diagnostic() const;

    bool operator==(const AppError&) const = default;

private:
    AppError(Kind kind, std::string detail)
        : kind_(kind)
        , detail_(std::move(detail))
    {
    }

    Kind kind_;
    std::string detail_;
    std::error_code io_;
};

template <class T> using AppResult = std::expected<T, AppError>;

// The user message of an error: same as error.message().
std::string app_error_message(const AppError& error);

} // namespace lv
