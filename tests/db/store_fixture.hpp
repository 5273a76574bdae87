#pragma once
// A fresh store in a temporary folder, and a query helper that prints rows as text.

#include "db/database.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <string_view>

namespace lv::db::testing {

// Every row's columns joined with '|', rows with '\n'; NULL prints as "NULL".
inline std::string query(Connection& connection, std::string_view sql)
{
    auto statement = connection.prepare(sql).value();
    std::string out;
    bool first = true;
    while (statement.step().value()) {
        if (!first) out += "\n";
        first = false;
        int columns = sqlite3_column_count(statement.handle_for_tests());
        for (int i = 0; i < columns; ++i) {
            if (i) out += "|";
            auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement.handle_for_tests(), i));
            out += text ? text : "NULL";
        }
    }
    return out;
}

class StoreTest : public ::testing::Test {
protected:
    StoreTest()
        : connection(open_database(home / "data.db").value())
    {
    }

    void exec(std::string_view sql) { ASSERT_TRUE(connection.execute(sql).has_value()) << connection.last_error(); }
    std::string rows(std::string_view sql) { return query(connection, sql); }
    std::string audit() { return rows("SELECT actor, action, target, result FROM audit_log ORDER BY id"); }

    lv::testing::TempFolder home;
    Connection connection;
};

} // namespace lv::db::testing
