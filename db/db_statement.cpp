#include "db/db_statement.h"

#include <cstring>
#include <ctime>

#include "db/db_driver.h"

void bind_param_long(MYSQL_BIND& bind, const std::int32_t* value) {
    bind.buffer_type = MYSQL_TYPE_LONG;
    bind.buffer = const_cast<std::int32_t*>(value);
}

void bind_param_tiny(MYSQL_BIND& bind, const std::uint8_t* value) {
    bind.buffer_type = MYSQL_TYPE_TINY;
    bind.buffer = const_cast<std::uint8_t*>(value);
}

void bind_param_double(MYSQL_BIND& bind, const double* value) {
    bind.buffer_type = MYSQL_TYPE_DOUBLE;
    bind.buffer = const_cast<double*>(value);
}

void bind_param_text(MYSQL_BIND& bind, const char* text, unsigned long length) {
    bind.buffer_type = MYSQL_TYPE_STRING;
    bind.buffer = const_cast<char*>(text);
    bind.buffer_length = length;
}

void bind_param_blob(MYSQL_BIND& bind, enum_field_types type, const void* bytes, unsigned long length) {
    bind.buffer_type = type;
    bind.buffer = const_cast<void*>(bytes);
    bind.buffer_length = length;
}

void bind_result(MYSQL_BIND& bind, enum_field_types type, void* buffer, unsigned long buffer_length,
                 column_state& state) {
    bind.buffer_type = type;
    bind.buffer = buffer;
    bind.buffer_length = buffer_length;
    bind.is_null = &state.is_null;
    bind.error = &state.error;
    bind.length = &state.length;
}

db_statement::db_statement(db_driver& owner, const char* name) : driver(owner), fnc(name) {}

db_statement::~db_statement() { close(); }

void db_statement::close() {
    if (stmt) mysql_stmt_close(stmt);
    stmt = nullptr;
}

int db_statement::fail(const char* text) {
    log(spdlog::level::err, "{}", text);
    driver.handle_stmt_error(stmt);
    stmt = nullptr;
    return 1;
}

int db_statement::run(const std::string& sql, MYSQL_BIND* params, MYSQL_BIND* results, bool store) {
    close();
    // A driver whose explicit-argument connect failed has no handle at all.
    stmt = driver.handle() ? mysql_stmt_init(driver.handle()) : nullptr;
    if (!stmt) {
        if (driver.handle()) driver.note_client_error(mysql_errno(driver.handle()));
        log(spdlog::level::err, "Failed to init prepared statement.");
        return 1;
    }
    if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) return fail("Failed to prepare prepared statement.");
    if (params && mysql_stmt_bind_param(stmt, params) != 0)
        return fail("Failed to bind parameters to prepared statement");
    if (results && mysql_stmt_bind_result(stmt, results) != 0)
        return fail("Failed to bind results to prepared statement");
    if (mysql_stmt_execute(stmt) != 0) return fail("Failed to execute prepared statement");
    if (store && mysql_stmt_store_result(stmt) != 0) return fail("Failed to store result of prepared statement");
    return 0;
}

unsigned long long db_statement::num_rows() const { return stmt ? mysql_stmt_num_rows(stmt) : 0; }

int db_statement::fetch() { return mysql_stmt_fetch(stmt); }

int db_statement::fetch_expected_row() {
    const int rv = fetch();
    if (rv == 1 || rv == MYSQL_NO_DATA) {
        log(spdlog::level::err, "Failed to fetch result even tought it should exist. (rv: {0})", rv);
        return 1;
    }
    return 0;
}

db_time_text::db_time_text(const tm& time, const char* format) {
    length = std::strftime(text, sizeof text, format, &time);
}
