/*
 * Appends one audit row, binding the values in the order of the named columns; a failed prepare
 * returns its error before anything is written.
 */
#include "db/audit_log.hpp"

#include "util/try.hpp"

namespace lv::db {

AppResult<void> write_audit(Connection& connection, std::string_view actor, std::string_view action,
    std::string_view target, std::string_view result)
{
    auto statement
        = TRY(connection.prepare("INSERT INTO audit_log(actor, action, target, result) VALUES (?1, ?2, ?3, ?4)"));
    statement.bind_all(actor, action, target, result);
    return statement.run();
}

} // namespace lv::db
