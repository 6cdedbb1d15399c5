/*
 * Prepared-statement plumbing for the MySQL C API. The free bind helpers point MYSQL_BIND entries
 * at caller-owned buffers. result_columns adds result columns one at a time, so the SELECT list
 * and the bind array share one order. db_statement runs init, prepare, bind, execute and optional
 * store in that order, passing failures to its db_driver, and its fetch terminates text buffers.
 * Every buffer behind a bind must stay alive and in place until the last fetch or run that uses
 * it.
 */
#include "db/db_statement.h"

#include <errmsg.h>

#include <cstring>
#include <ctime>
#include <stdexcept>

#include "db/db_driver.h"

// Only the type and buffer are set, so the caller passes a zero-initialised bind. The value is
// read during run, so it must live until run returns.
void bind_param_long(MYSQL_BIND& bind, const std::int32_t* value) {
    bind.buffer_type = MYSQL_TYPE_LONG;
    // MYSQL_BIND's buffer is a plain void*. The client only reads parameter buffers, so casting
    // away const here is harmless.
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

// bind.length stays null, so the client takes buffer_length as the value's exact byte count and
// needs no terminator.
void bind_param_text(MYSQL_BIND& bind, const char* text, unsigned long length) {
    bind.buffer_type = MYSQL_TYPE_STRING;
    bind.buffer = const_cast<char*>(text);
    bind.buffer_length = length;
}

// The type is passed through as given; the user queries pass MYSQL_TYPE_TINY_BLOB for card
// serials.
void bind_param_blob(MYSQL_BIND& bind, enum_field_types type, const void* bytes, unsigned long length) {
    bind.buffer_type = type;
    bind.buffer = const_cast<void*>(bytes);
    bind.buffer_length = length;
}

// Each fetch writes the column's NULL flag, truncation flag and real length into `state`. The
// state must therefore stay at the same address for as long as the bind is used.
void bind_result(MYSQL_BIND& bind, enum_field_types type, void* buffer, unsigned long buffer_length,
                 column_state& state) {
    bind.buffer_type = type;
    bind.buffer = buffer;
    bind.buffer_length = buffer_length;
    bind.is_null = &state.is_null;
    bind.error = &state.error;
    bind.length = &state.length;
}

// The four containers grow in lockstep, so index i names the same column in each. The states live
// in a deque, so an emplace_back never moves the earlier states whose addresses earlier binds
// hold. result_binds stores copies of the binds, and a vector may move its elements as it grows,
// so call binds() only after the last bind().
void result_columns::bind(const char* name, enum_field_types type, void* buffer, unsigned long buffer_length,
                          const char* select) {
    names.push_back(name);
    // Without an explicit expression, the column's name is used in the SELECT list as well.
    selects.push_back(select ? select : name);
    MYSQL_BIND column{};
    bind_result(column, type, buffer, buffer_length, states.emplace_back());
    result_binds.push_back(column);
}

// Linear strcmp search; if a name was bound twice, the first position wins.
unsigned int result_columns::index(const char* name) const {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (std::strcmp(names[i], name) == 0) return static_cast<unsigned int>(i);
    throw std::logic_error(std::string("no result column named ") + name);
}

const column_state& result_columns::operator[](const char* name) const { return states[index(name)]; }

// Binding id, role and username in that order gives "id, role, username".
std::string result_columns::select_list() const {
    std::string list;
    for (const char* select : selects) {
        if (!list.empty()) list += ", ";
        list += select;
    }
    return list;
}

// Only the pointer to the query name is kept, so the name must outlive the statement; the callers
// pass string literals.
db_statement::db_statement(db_driver& owner, const char* name) : driver(owner), fnc(name) {}

db_statement::~db_statement() { close(); }

// Calling close again, or on a statement that never ran, does nothing.
void db_statement::close() {
    if (stmt) mysql_stmt_close(stmt);
    stmt = nullptr;
}

// Logs the failed step, then hands the handle to the driver's error handling. stmt is cleared
// afterwards, so this object's close() no longer touches that handle. The result is 1.
int db_statement::fail(const char* text) {
    log(spdlog::level::err, "{}", text);
    driver.handle_stmt_error(stmt);
    stmt = nullptr;
    return 1;
}

// accepted == 0 means no server error is accepted. Otherwise the statement's errno must equal the
// accepted code exactly.
bool db_statement::is_accepted() const { return accepted != 0 && mysql_stmt_errno(stmt) == accepted; }

// The message is copied before close(), because mysql_stmt_error's text belongs to the statement
// handle.
int db_statement::accept() {
    accepted_text = mysql_stmt_error(stmt);
    close();
    return accepted_error;
}

// Any earlier statement is closed first, so one object can run several queries in turn. The
// results pointer is kept so that fetch can terminate text columns.
int db_statement::run(const std::string& sql, MYSQL_BIND* params, MYSQL_BIND* results, bool store) {
    close();
    // A driver whose explicit-argument connect failed has no handle at all.
    stmt = driver.handle() ? mysql_stmt_init(driver.handle()) : nullptr;
    // When the driver has a handle but init still failed, the handle's client error code is passed
    // on to the driver.
    if (!stmt) {
        if (driver.handle()) driver.note_client_error(mysql_errno(driver.handle()));
        log(spdlog::level::err, "Failed to init prepared statement.");
        return 1;
    }
    if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) {
        if (is_accepted()) return accept();
        return fail("Failed to prepare prepared statement.");
    }
    if (params && mysql_stmt_bind_param(stmt, params) != 0)
        return fail("Failed to bind parameters to prepared statement");
    if (results && mysql_stmt_bind_result(stmt, results) != 0)
        return fail("Failed to bind results to prepared statement");
    result_binds = results;
    if (mysql_stmt_execute(stmt) != 0) {
        if (is_accepted()) return accept();
        return fail("Failed to execute prepared statement");
    }
    // A hook for the lost-answer case. When it returns true for this query name, the server has
    // already run the statement, yet the call records CR_SERVER_LOST and returns 1. The callers'
    // repeat logic (holds_own_row, the non-decreasing count update) meets this case.
    if (driver.lose_answer_after_execute && driver.lose_answer_after_execute(fnc)) {
        driver.note_client_error(CR_SERVER_LOST);
        log(spdlog::level::err, "Failed to execute prepared statement");
        close();
        return 1;
    }
    // Storing buffers every row on the client, which num_rows needs; write statements pass store =
    // false.
    if (store && mysql_stmt_store_result(stmt) != 0) return fail("Failed to store result of prepared statement");
    return 0;
}

// 0 once the statement is closed or never ran.
unsigned long long db_statement::num_rows() const { return stmt ? mysql_stmt_num_rows(stmt) : 0; }

// A truncated row (101) is terminated as well; its cut columns keep their error flag.
int db_statement::fetch() {
    const int rv = mysql_stmt_fetch(stmt);
    if (rv == 0 || rv == MYSQL_DATA_TRUNCATED) terminate_text_columns();
    return rv;
}

// The client terminates a text only when it is shorter than its buffer, and
// flags an error only when it is longer.
void db_statement::terminate_text_columns() {
    // A statement run without result binds has nothing to terminate.
    if (!result_binds) return;
    const unsigned int columns = mysql_stmt_field_count(stmt);
    for (unsigned int i = 0; i < columns; ++i) {
        MYSQL_BIND& column = result_binds[i];
        const bool text = column.buffer_type == MYSQL_TYPE_STRING || column.buffer_type == MYSQL_TYPE_VAR_STRING ||
                          column.buffer_type == MYSQL_TYPE_VARCHAR;
        if (!text || !column.buffer || column.buffer_length == 0) continue;
        char* chars = static_cast<char*>(column.buffer);
        const bool is_null = column.is_null && *column.is_null;
        // A NULL column counts as length 0. Without a length pointer, the text is taken to fill
        // the whole buffer.
        const unsigned long length = is_null ? 0 : column.length ? *column.length : column.buffer_length;
        // With a 64-byte buffer, a length of 5 puts the terminator at chars[5]. A length of 64 or
        // more (a cut value reports its full length) puts it at chars[63] and sets the error flag,
        // so usable() turns false.
        if (length < column.buffer_length) {
            chars[length] = '\0';
        } else {
            chars[column.buffer_length - 1] = '\0';
            if (column.error) *column.error = 1;
        }
    }
}

// Errors (1) and no row (100) fail. A truncated row (101) passes, leaving its cut columns flagged
// in error for the caller's usable() checks.
int db_statement::fetch_expected_row() {
    const int rv = fetch();
    if (rv == 1 || rv == MYSQL_NO_DATA) {
        log(spdlog::level::err, "Failed to fetch result even tought it should exist. (rv: {0})", rv);
        return 1;
    }
    return 0;
}

// strftime returns 0 when the text does not fit in 32 bytes, so length is 0 then. "%Y-%m-%d" gives
// 10 characters.
db_time_text::db_time_text(const tm& time, const char* format) {
    length = std::strftime(text, sizeof text, format, &time);
}
