/*
 * Runs debug checks of the MySQL driver against a scratch table named test. test() opens its own
 * connection and prints every row of the table. test_insert_with_binary inserts one row built from
 * self_check_values, and test_select_with_binary reads back the rows whose blob equals that blob,
 * comparing the binary and blob columns byte by byte. Output goes to standard output through a
 * console_reporter tied to db_driver_log, and statements and result sets are released by
 * unique_ptr deleters on every return.
 */
#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "db/db_driver.h"
#include "db/db_log.h"
#include "db/db_statement.h"
#include "db/self_checks/console_reporter.h"
#include "db/self_checks/self_check_values.h"

// The scratch-table checks print for the person at the debug screen's console;
// only a failed connection of test() also reaches the log.

namespace values = self_check_values;

namespace {

// Owns a prepared statement so that each early return in the checks closes it.
struct stmt_closer {
    void operator()(MYSQL_STMT* stmt) const { mysql_stmt_close(stmt); }
};
using stmt_ptr = std::unique_ptr<MYSQL_STMT, stmt_closer>;

struct result_freer {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};

// console_reporter holds only the log, so each check builds its own and the checks share no
// reporter state.
console_reporter console() { return console_reporter{db_driver_log}; }

void report_stmt_error(MYSQL_STMT* stmt, self_check_reporter& out) {
    // A null statement has no error to show, so only the step line printed by failed appears.
    if (!stmt) return;
    out.print(fmt::format("Error({0}) [{1}] \"{2}\"\n", static_cast<int>(mysql_stmt_errno(stmt)),
                          mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt)));
}

int failed(const char* step, MYSQL_STMT* stmt, self_check_reporter& out) {
    out.print(fmt::format("{}\n", step));
    report_stmt_error(stmt, out);
    // Returns 1 so a caller can print and return failure in one statement.
    return 1;
}

// A prepared statement, or nothing after printing why.
stmt_ptr prepare(MYSQL* db, const char* sql, self_check_reporter& out) {
    // A null connection skips mysql_stmt_init and is reported just like an init that returned
    // null.
    stmt_ptr stmt(db ? mysql_stmt_init(db) : nullptr);
    if (!stmt) {
        out.print("Failed prepared statment.\n");
        return nullptr;
    }
    if (mysql_stmt_prepare(stmt.get(), sql, std::strlen(sql)) != 0) {
        failed("Failed prepared statment.", stmt.get(), out);
        return nullptr;
    }
    return stmt;
}

// The fixed-width binary as it was sent, or as the server pads it: true when it matches.
bool binary_matches(const unsigned char* got, unsigned long got_length, unsigned long buffer_length,
                    self_check_reporter& out) {
    // sent is the full array size, the same length the insert bound for this column.
    const unsigned long sent = sizeof values::binary;
    if (got_length < sent) {
        out.print("binary size mismatch\n");
        return false;
    }
    // A fixed-width column can return more bytes than were sent; that is printed but accepted when
    // the extra bytes are zeros.
    if (got_length > sent) out.print("binary size mismatch, but its expected. Binary is padded with 0 from right\n");
    if (std::memcmp(got, values::binary, sent) != 0) return false;
    // Bytes past the buffer were never written, so only the smaller of the two lengths is scanned;
    // with 10 bytes sent, a 20-byte buffer and a reported length of 24, bytes 10 to 19 must be
    // zero and the result is still false because 24 exceeds 20.
    const unsigned long seen = got_length < buffer_length ? got_length : buffer_length;
    for (unsigned long i = sent; i < seen; ++i)
        if (got[i] != 0) return false;
    return got_length <= buffer_length;
}

bool blob_matches(const std::vector<unsigned char>& got, unsigned long got_length,
                  const std::vector<unsigned char>& sent, self_check_reporter& out) {
    // The length must match exactly; got is larger than sent, so a longer stored blob shows here
    // as a size mismatch and indexing got up to sent.size() stays in range.
    if (got_length != sent.size()) {
        out.print("blob size mismatch\n");
        return false;
    }
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (got[i] != sent[i]) {
            out.print(fmt::format("blob data aren't correct on byte {}\n", i));
            return false;
        }
    }
    return true;
}

}  // namespace

// Prints a statement's error number, SQLSTATE and message on standard output through a fresh
// console reporter.
void show_stmt_error(MYSQL_STMT* stmt) {
    console_reporter out = console();
    report_stmt_error(stmt, out);
}

int db_driver::test() {
    console_reporter out = console();
    // A connection of its own, so the check leaves the station's untouched.
    link_attempt link = open_link(0);
    if (!link.handle) {
        out.print_error("unable to initialize connection struct\n");
        out.error("fnc: test. Failed to init MYSQL; the test did not run.");
        return 1;
    }
    // Ownership is taken before connected is checked, so mysql_closer also releases the handle on
    // the failure return.
    std::unique_ptr<MYSQL, mysql_closer> own = std::move(link.handle);
    if (!link.connected) {
        // A debug button must not end the station: report and go on.
        out.print_error("Failed to open mysql connection.\n");
        out.print_error(fmt::format("Error connecting to Server: {}\n", link.failure));
        out.error(fmt::format("fnc: test. Failed to open mysql connection. Err: {0} - {1}", mysql_errno(own.get()),
                              link.failure));
        return 1;
    }

    static const char sql[] = "SELECT * FROM test";
    // sizeof minus one passes the query length without the terminating NUL.
    if (mysql_real_query(own.get(), sql, sizeof sql - 1) != 0) {
        out.print(fmt::format("Failed {}\n", mysql_error(own.get())));
        return 1;
    }
    // mysql_store_result pulls the whole result to the client; null means an error or a statement
    // without a result set.
    std::unique_ptr<MYSQL_RES, result_freer> result(mysql_store_result(own.get()));
    if (!result) {
        out.print("RESULT SET is null/ empty\n");
        return 1;
    }
    const unsigned int fields = mysql_num_fields(result.get());
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        // Values are printed with their exact lengths, so embedded zero bytes in binary columns do
        // not cut them short.
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        std::string line;
        for (unsigned int i = 0; i < fields; ++i)
            line += fmt::format("[{}] ", row[i] ? std::string_view(row[i], lengths[i]) : std::string_view("NULL"));
        out.print(line + "\n");
    }
    // An empty table still counts as success.
    return 0;
}

int db_driver::test_insert_with_binary() {
    console_reporter out = console();
    const stmt_ptr stmt = prepare(
        handle(), "INSERT INTO test(text_test, int_test, float_test, binary_data, blob_data) VALUES (?, ?, ?, ?, ?)",
        out);
    if (!stmt) return 1;
    const std::vector<unsigned char> blob = values::blob();
    const std::int32_t int_value = values::int_value;
    const float float_value = values::float_value;

    // Value-initialising the binds zeroes every field the helpers do not set.
    MYSQL_BIND param[5] = {};
    bind_param_text(param[0], values::text, sizeof values::text - 1);
    bind_param_long(param[1], &int_value);
    // The float is bound by hand; const_cast is needed because MYSQL_BIND::buffer is a non-const
    // pointer.
    param[2].buffer_type = MYSQL_TYPE_FLOAT;
    param[2].buffer = const_cast<float*>(&float_value);
    // The binary is sent at its full array size, trailing zero bytes included.
    bind_param_blob(param[3], MYSQL_TYPE_STRING, values::binary, sizeof values::binary);
    // The bind keeps only a pointer, and blob stays alive until execute has run.
    bind_param_blob(param[4], MYSQL_TYPE_MEDIUM_BLOB, blob.data(), blob.size());
    if (mysql_stmt_bind_param(stmt.get(), param) != 0) return failed("Failed to bind parameters", stmt.get(), out);
    if (mysql_stmt_execute(stmt.get()) != 0) return failed("Failed to execute statement", stmt.get(), out);
    return 0;
}

int db_driver::test_select_with_binary() {
    console_reporter out = console();
    const stmt_ptr stmt = prepare(
        handle(), "SELECT text_test, int_test, float_test, binary_data, blob_data FROM test WHERE blob_data = ?", out);
    if (!stmt) return 1;
    const std::vector<unsigned char> blob = values::blob();

    MYSQL_BIND param[1] = {};
    // Rows are found by equality of the whole blob.
    bind_param_blob(param[0], MYSQL_TYPE_MEDIUM_BLOB, blob.data(), blob.size());
    if (mysql_stmt_bind_param(stmt.get(), param) != 0) return failed("Failed to bind parameters", stmt.get(), out);
    if (mysql_stmt_execute(stmt.get()) != 0) return failed("Failed to execute statement", stmt.get(), out);

    // Room beyond the values sent, so that a longer stored value shows as such.
    char text[256] = {};
    std::int32_t int_value = 0;
    float float_value = 0;
    // Twice the column width, so a padded value longer than what was sent still fits and its
    // padding can be checked.
    unsigned char binary[2 * values::binary_width] = {};
    // 1024 bytes over the sent blob, so a longer stored blob arrives whole and fails on its
    // length, not as a truncation.
    std::vector<unsigned char> got_blob(blob.size() + 1024);
    column_state c[5];
    MYSQL_BIND res[5] = {};
    bind_result(res[0], MYSQL_TYPE_STRING, text, sizeof text - 1, c[0]);
    bind_result(res[1], MYSQL_TYPE_LONG, &int_value, 0, c[1]);
    bind_result(res[2], MYSQL_TYPE_FLOAT, &float_value, 0, c[2]);
    bind_result(res[3], MYSQL_TYPE_BLOB, binary, sizeof binary, c[3]);
    bind_result(res[4], MYSQL_TYPE_MEDIUM_BLOB, got_blob.data(), got_blob.size(), c[4]);
    if (mysql_stmt_bind_result(stmt.get(), res) != 0) return failed("Failed to bind results", stmt.get(), out);
    // Buffers all rows on the client before they are fetched.
    if (mysql_stmt_store_result(stmt.get()) != 0) return failed("Failed to store result", stmt.get(), out);

    int rows = 0;
    bool all_match = true;
    int rv;
    // MYSQL_DATA_TRUNCATED still delivers the row; some column was longer than its buffer, and the
    // lengths in c show which.
    while ((rv = mysql_stmt_fetch(stmt.get())) == 0 || rv == MYSQL_DATA_TRUNCATED) {
        ++rows;
        // length reports the full value even when it was truncated, so it is capped at the
        // buffer's usable size before the view is built.
        const unsigned long text_length = c[0].length < sizeof text - 1 ? c[0].length : sizeof text - 1;
        out.print(
            fmt::format("text_test: {0}\tint_test: {1}\tfloat_test: {2:f}\tbinary_data: {3} bytes\tblob_data: "
                        "{4} bytes\n",
                        std::string_view(text, c[0].is_null ? 0 : text_length), int_value,
                        static_cast<double>(float_value), c[3].length, c[4].length));
        for (const column_state& column : c)
            out.print(fmt::format("result flags: is_null: {0}\terror: {1}\tlength: {2}\n", column.is_null ? '1' : '0',
                                  column.error ? '1' : '0', static_cast<long>(column.length)));

        // A NULL column fails without comparing, since its buffer holds no value.
        const bool blob_ok = !c[4].is_null && blob_matches(got_blob, c[4].length, blob, out);
        out.print(blob_ok ? "YEEEEY! blob data match\n" : "OUCH! blob data dont match\n");
        const bool binary_ok = !c[3].is_null && binary_matches(binary, c[3].length, sizeof binary, out);
        out.print(binary_ok ? "YEEEEY! binary data match\n" : "OUCH! binary data dont match\n");
        all_match = all_match && blob_ok && binary_ok;
    }
    // 1 is a fetch error; MYSQL_NO_DATA ends the loop normally.
    if (rv == 1) {
        failed("Failed to fetch result", stmt.get(), out);
        all_match = false;
    } else if (rows == 0) {
        out.print("RESULT SET is null/ empty\n");
    }
    // Success needs at least one row and every row matching, so an empty result fails.
    return rows > 0 && all_match ? 0 : 1;
}
