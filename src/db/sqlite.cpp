/*
 * Runs SQL through SQLite's C API and turns its result codes into AppResult values. A Connection
 * lends prepared statements from a cache keyed by SQL text; a Statement is bound, stepped and
 * read, and its destructor hands it back or finalizes it. Statements and Transactions keep a plain
 * pointer to their Connection, so the Connection must stay alive and in place until they are gone.
 * An update hook counts changed rows per table, which lets a reader notice a change.
 */
#include "db/sqlite.hpp"

#include "util/try.hpp"

#include <sqlite3.h>

namespace lv::db {

Statement::Statement(Connection& connection, sqlite3_stmt* statement, bool cached)
    : connection_(&connection)
    , statement_(statement)
    , cached_(cached)
{
}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_)
    , statement_(std::exchange(other.statement_, nullptr))
    , cached_(other.cached_)
    , bind_error_(other.bind_error_)
{
}

Statement::~Statement()
{
    if (!statement_) return;
    if (cached_) {
        connection_->release(statement_);
    } else {
        sqlite3_finalize(statement_);
    }
}

Statement& Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT has SQLite copy the text during the call, so the caller's buffer may go
    // away before step().
    int rc = sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    // Only the first failure is kept, so calls can be chained without checks; step() reports it
    // before anything runs.
    if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value)
{
    int rc = sqlite3_bind_int64(statement_, index, value);
    if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
    return *this;
}

Statement& Statement::bind(int index, std::nullopt_t)
{
    int rc = sqlite3_bind_null(statement_, index);
    if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
    return *this;
}

AppResult<bool> Statement::step()
{
    // The text comes from the saved code, since later calls may have replaced the connection's own
    // message.
    if (bind_error_ != 0) return std::unexpected(AppError::database(sqlite3_errstr(bind_error_)));
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(connection_->error());
}

AppResult<void> Statement::run()
{
    for (;;) {
        auto row = step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
    }
}

namespace {

// The column's value, fetched once: each sqlite3_column_* call checks the statement and its
// error state again. SQLite calls such a value unprotected; reading it is safe here, as the
// connection has no internal mutex and one thread at a time uses it, and only while the
// statement stands on the row.
sqlite3_value* column_value(sqlite3_stmt* statement, int column)
{
    return sqlite3_column_value(statement, column);
}

AppError not_of_type(int column, std::string_view type)
{
    return AppError::database("column " + std::to_string(column) + " is not " + std::string(type));
}

AppResult<std::string_view> value_text(sqlite3_value* value, int column)
{
    // The type is checked before the value is fetched because sqlite3_value_text would turn a
    // stored integer such as 5 into "5" and hide the mismatch.
    if (sqlite3_value_type(value) != SQLITE_TEXT) return std::unexpected(not_of_type(column, "text"));
    // Text needs no conversion on a UTF-8 connection; a null here is a failed allocation.
    auto data = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (!data) return std::unexpected(AppError::database("column " + std::to_string(column) + " could not be read"));
    // The length is asked for after the text, as SQLite gives it for the form last fetched; using
    // it also keeps text that contains zero bytes whole.
    return std::string_view(data, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

AppResult<std::int64_t> value_integer(sqlite3_value* value, int column)
{
    if (sqlite3_value_type(value) != SQLITE_INTEGER) return std::unexpected(not_of_type(column, "an integer"));
    return static_cast<std::int64_t>(sqlite3_value_int64(value));
}

} // namespace

AppResult<std::string_view> Statement::text_view(int column) const
{
    return value_text(column_value(statement_, column), column);
}

AppResult<std::optional<std::string_view>> Statement::optional_text_view(int column) const
{
    sqlite3_value* value = column_value(statement_, column);
    if (sqlite3_value_type(value) == SQLITE_NULL) return std::optional<std::string_view>();
    auto text = value_text(value, column);
    if (!text) return std::unexpected(text.error());
    return std::optional<std::string_view>(*text);
}

AppResult<std::string> Statement::text(int column) const
{
    auto value = text_view(column);
    if (!value) return std::unexpected(value.error());
    return std::string(*value);
}

AppResult<std::optional<std::string>> Statement::optional_text(int column) const
{
    auto value = optional_text_view(column);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::optional<std::string>();
    return std::optional<std::string>(std::string(**value));
}

AppResult<std::int64_t> Statement::integer(int column) const
{
    return value_integer(column_value(statement_, column), column);
}

AppResult<std::optional<std::int64_t>> Statement::optional_integer(int column) const
{
    sqlite3_value* value = column_value(statement_, column);
    if (sqlite3_value_type(value) == SQLITE_NULL) return std::optional<std::int64_t>();
    auto integer = value_integer(value, column);
    if (!integer) return std::unexpected(integer.error());
    return std::optional<std::int64_t>(*integer);
}

bool Statement::is_null(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::expected<Connection, std::string> Connection::open(const std::filesystem::path& path)
{
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and has to be
        // closed; it is null only when SQLite could not allocate one. The message is copied first
        // because closing frees it.
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return std::unexpected(message);
    }
    sqlite3_extended_result_codes(db, 1);
    return Connection(db);
}

namespace {

void count_table_change(void* counts, int, const char*, const char* table, sqlite3_int64)
{
    auto& changes = *static_cast<std::map<std::string, std::uint64_t, std::less<>>*>(counts);
    std::string_view name(table);
    auto found = changes.find(name);
    if (found == changes.end()) found = changes.emplace(std::string(name), 0).first;
    ++found->second;
}

} // namespace

Connection::Connection(sqlite3* db)
    : db_(db)
    , table_changes_(std::make_unique<std::map<std::string, std::uint64_t, std::less<>>>())
{
    sqlite3_update_hook(db_, count_table_change, table_changes_.get());
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr))
    , table_changes_(std::move(other.table_changes_))
    , cache_(std::move(other.cache_))
{
    // A moved-from map may keep entries, and close() would then finalize statements that now
    // belong to this connection.
    other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        table_changes_ = std::move(other.table_changes_);
        cache_ = std::move(other.cache_);
        other.cache_.clear();
    }
    return *this;
}

Connection::~Connection()
{
    close();
}

void Connection::close()
{
    // Lent statements are finalized too, so a cached Statement must be gone by now. The handle and
    // the cache are cleared so that a second call does nothing.
    for (auto& [text, cached] : cache_)
        sqlite3_finalize(cached.statement);
    cache_.clear();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

AppResult<Statement> Connection::prepare(std::string_view sql)
{
    auto found = cache_.find(sql);
    if (found != cache_.end() && !found->second.in_use) {
        found->second.in_use = true;
        return Statement(*this, found->second.statement, true);
    }
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v3(
        db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(error());
    // The cached statement of this text is still lent out, as when a query runs inside a loop over
    // the same query. The second user gets its own statement, which is finalized instead of
    // cached.
    if (found != cache_.end()) return Statement(*this, statement, false);
    cache_.emplace(std::string(sql), Cached { statement, true });
    return Statement(*this, statement, true);
}

void Connection::release(sqlite3_stmt* statement)
{
    // Resetting ends the statement's read and makes it ready to run again. Clearing the bindings
    // keeps one user's values from reaching the next, whose unbound parameters read as NULL.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    for (auto& [text, cached] : cache_) {
        if (cached.statement == statement) {
            cached.in_use = false;
            return;
        }
    }
    sqlite3_finalize(statement);
}

AppResult<void> Connection::execute(std::string_view sql)
{
    // sqlite3_exec needs a terminated string, which a view does not promise. It stops at the first
    // statement that fails; earlier ones keep their effect unless a surrounding transaction is
    // rolled back.
    std::string text(sql);
    char* message = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        std::string detail = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return std::unexpected(AppError::database(detail));
    }
    return {};
}

std::int64_t Connection::changes() const
{
    return sqlite3_changes64(db_);
}

std::uint64_t Connection::table_changes(std::string_view table) const
{
    if (!table_changes_) return 0;
    auto found = table_changes_->find(table);
    return found == table_changes_->end() ? 0 : found->second;
}

bool Connection::in_transaction() const
{
    return sqlite3_get_autocommit(db_) == 0;
}

void Connection::set_busy_timeout(int milliseconds)
{
    sqlite3_busy_timeout(db_, milliseconds);
}

std::string Connection::last_error() const
{
    return db_ ? sqlite3_errmsg(db_) : "no connection";
}

AppResult<Transaction> Connection::begin()
{
    // DEFERRED takes no lock yet; the first read or write inside does, so a busy database shows up
    // there and not here.
    TRY_VOID(execute("BEGIN DEFERRED"));
    return Transaction(*this);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr))
{
}

Transaction::~Transaction()
{
    rollback();
}

AppResult<void> Transaction::commit()
{
    if (!connection_) return {};
    auto result = connection_->execute("COMMIT");
    // A COMMIT refused as busy leaves the transaction open, so it is ended here. The result
    // already holds its own copy of the error text, which the rollback cannot overwrite.
    if (!result) {
        rollback();
        return result;
    }
    connection_ = nullptr;
    return {};
}

// SQLite may have rolled back by itself, after a full disk for example, and ROLLBACK would then
// fail, so it is sent only while a transaction is open. Clearing the pointer makes later calls do
// nothing.
void Transaction::rollback()
{
    if (!connection_) return;
    // Its own failure is ignored: the caller already has the first error.
    if (connection_->in_transaction()) (void)connection_->execute("ROLLBACK");
    connection_ = nullptr;
}

} // namespace lv::db
