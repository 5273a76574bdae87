#pragma once
// A thin RAII layer over one SQLite connection: prepared statements with positional
// parameters, typed column reads and DEFERRED transactions. Every failure is AppError::Database.

#include "util/app_error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace lv::db {

class Connection;

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1 ("?1", "?2", ...).
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Statement& bind(int index, std::nullopt_t);
    template <class T> Statement& bind(int index, const std::optional<T>& value)
    {
        return value ? bind(index, *value) : bind(index, std::nullopt);
    }
    template <class... Args> Statement& bind_all(const Args&... args)
    {
        int index = 0;
        (bind(++index, args), ...);
        return *this;
    }

    // Advances to the next row: true when a row is available, false when done.
    AppResult<bool> step();
    // Runs to completion, ignoring rows.
    AppResult<void> run();

    // Typed reads of the current row; a column of another storage type is a Database failure.
    AppResult<std::string> text(int column) const;
    AppResult<std::optional<std::string>> optional_text(int column) const;
    AppResult<std::int64_t> integer(int column) const;
    AppResult<std::optional<std::int64_t>> optional_integer(int column) const;
    // Text reads without a copy, valid until the statement steps again.
    AppResult<std::string_view> text_view(int column) const;
    AppResult<std::optional<std::string_view>> optional_text_view(int column) const;
    bool is_null(int column) const;
    // The raw statement, for tests that read arbitrary columns.
    sqlite3_stmt* handle_for_tests() const { return statement_; }

private:
    friend class Connection;
    Statement(Connection& connection, sqlite3_stmt* statement, bool cached);

    Connection* connection_;
    sqlite3_stmt* statement_;
    bool cached_;
    int bind_error_ = 0;
};

class Transaction;

class Connection {
public:
    // Opens with read-write, create, URI names and no SQLite-internal mutex.
    // On failure the error text is SQLite's own message.
    static std::expected<Connection, std::string> open(const std::filesystem::path& path);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    ~Connection();

    // Prepares a statement; statements are cached by their text and reset when released.
    AppResult<Statement> prepare(std::string_view sql);
    // Runs a batch of statements with no parameters.
    AppResult<void> execute(std::string_view sql);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    // Rows of the table inserted, updated or deleted on this connection since it was opened,
    // triggers' changes and rolled-back ones included: a reader that sees the count unchanged
    // knows the table is as it was.
    std::uint64_t table_changes(std::string_view table) const;
    bool in_transaction() const;

    // "BEGIN DEFERRED"; the transaction rolls back unless committed.
    AppResult<Transaction> begin();

    void set_busy_timeout(int milliseconds);
    sqlite3* handle() const { return db_; }

    // The text of the last error on this connection (for diagnostics, never shown to the user).
    std::string last_error() const;
    AppError error() const { return AppError::database(last_error()); }

private:
    friend class Statement;
    explicit Connection(sqlite3* db);
    void close();
    void release(sqlite3_stmt* statement);

    sqlite3* db_ = nullptr;
    // Changed rows by table, counted by SQLite's update hook; on the heap, where the hook finds it
    // wherever the connection moves.
    std::unique_ptr<std::map<std::string, std::uint64_t, std::less<>>> table_changes_;
    // Cached statements by text; `in_use` marks one lent to a live Statement.
    struct Cached {
        sqlite3_stmt* statement;
        bool in_use;
    };
    std::map<std::string, Cached, std::less<>> cache_;
};

class Transaction {
public:
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    // "COMMIT"; when it fails while still inside the transaction, rolls back.
    AppResult<void> commit();

private:
    friend class Connection;
    explicit Transaction(Connection& connection)
        : connection_(&connection)
    {
    }
    void rollback();

    Connection* connection_;
};

} // namespace lv::db
