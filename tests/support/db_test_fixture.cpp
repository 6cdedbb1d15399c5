/*
 * Sets up the database fixture: a raw MariaDB client connection opened with utf8mb4 drops the
 * three tables, then a db_driver on the same settings recreates them from the schema script. exec
 * and scalar run statements on the raw connection for setup and checks, and TearDown closes the
 * driver before the raw connection.
 */
#include "tests/support/db_test_fixture.h"

std::unique_ptr<db_driver> db_test::connect_driver() const {
    return std::make_unique<db_driver>(settings.host.c_str(), settings.user.c_str(), settings.password.c_str(),
                                       settings.database.c_str(), settings.port, "", 0);
}

void db_test::SetUp() {
    settings = load_test_db_settings();
    raw = mysql_init(nullptr);
    mysql_optionsv(raw, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    ASSERT_NE(mysql_real_connect(raw, settings.host.c_str(), settings.user.c_str(), settings.password.c_str(),
                                 settings.database.c_str(), settings.port, nullptr, 0),
              nullptr)
        << mysql_error(raw);
    // The drop runs before the driver opens, so the schema script always builds fresh tables.
    exec("DROP TABLE IF EXISTS vg_users, vg_measurements, vg_login_failures");
    db = connect_driver();
    ASSERT_TRUE(db->is_open());
    ASSERT_EQ(db->run_sql_script(schema_text()), 0);
}

void db_test::TearDown() {
    db.reset();
    if (raw) mysql_close(raw);
}

void db_test::exec(const std::string& sql) {
    ASSERT_EQ(mysql_real_query(raw, sql.data(), sql.size()), 0) << sql << ": " << mysql_error(raw);
}

std::string db_test::scalar(const std::string& sql) {
    if (mysql_real_query(raw, sql.data(), sql.size()) != 0) {
        ADD_FAILURE() << sql << ": " << mysql_error(raw);
        // A failed query returns an empty string, which cannot be mistaken for "NULL" or "<no
        // row>".
        return {};
    }
    MYSQL_RES* result = mysql_store_result(raw);
    std::string value = "NULL";
    if (MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr) {
        // A SQL NULL leaves "NULL"; the length from mysql_fetch_lengths keeps a value with
        // embedded zero bytes whole.
        if (row[0]) value.assign(row[0], mysql_fetch_lengths(result)[0]);
    } else {
        // A statement with no result set, or a result with no rows, gives "<no row>".
        value = "<no row>";
    }
    if (result) mysql_free_result(result);
    return value;
}
