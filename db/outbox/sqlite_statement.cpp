/*
 * Wraps SQLite prepared statements and write transactions so that the first failure is remembered
 * and not checked after every call. A sqlite_statement keeps one code. Prepare sets it, and each
 * bind or failing step overwrites it only while it is still SQLITE_OK. Once it holds an error,
 * binds do nothing and step returns it without running. sqlite_transaction begins in its
 * constructor and rolls back from its destructor unless commit closed it, and the three free
 * helpers each build one statement per call on top of these.
 */
#include "db/outbox/sqlite_statement.h"

#include <limits>

sqlite_statement::sqlite_statement(sqlite3* db, const char* sql) {
    // The -1 length makes SQLite read sql up to its terminating NUL; on failure stmt stays null,
    // and finalizing a null statement in the destructor does nothing.
    code = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    // A text without a statement prepares to nothing.
    if (code == SQLITE_OK && !stmt) code = SQLITE_MISUSE;
}

sqlite_statement::~sqlite_statement() { sqlite3_finalize(stmt); }

void sqlite_statement::keep(int rv) {
    // Only the first error is kept, so a later failing bind never hides the reason the statement
    // first went wrong.
    if (code == SQLITE_OK) code = rv;
}

void sqlite_statement::bind_int(int index, std::int64_t value) {
    if (code == SQLITE_OK) keep(sqlite3_bind_int64(stmt, index, value));
}

void sqlite_statement::bind_real(int index, double value) {
    if (code == SQLITE_OK) keep(sqlite3_bind_double(stmt, index, value));
}

void sqlite_statement::bind_text(int index, const std::string& value) {
    if (code == SQLITE_OK)
        keep(sqlite3_bind_text64(stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void sqlite_statement::bind_blob(int index, const void* data, std::size_t size) {
    if (code != SQLITE_OK) return;
    // A null data pointer would make sqlite3_bind_blob64 bind SQL NULL, so the size-0 case, where
    // data may be null, goes through zeroblob instead.
    keep(size == 0 ? sqlite3_bind_zeroblob(stmt, index, 0)
                   : sqlite3_bind_blob64(stmt, index, data, size, SQLITE_STATIC));
}

void sqlite_statement::bind_column(int index, const sqlite_statement& row, int column) {
    // row must be positioned on a row, its last step having returned SQLITE_ROW, for
    // sqlite3_column_value to yield a value.
    if (code == SQLITE_OK) keep(sqlite3_bind_value(stmt, index, sqlite3_column_value(row.stmt, column)));
}

int sqlite_statement::step() {
    if (code != SQLITE_OK) return code;
    const int rv = sqlite3_step(stmt);
    // SQLITE_ROW and SQLITE_DONE are normal outcomes and leave code at SQLITE_OK so stepping can
    // go on; any other result is kept, and every later step returns it without calling
    // sqlite3_step.
    if (rv != SQLITE_ROW && rv != SQLITE_DONE) code = rv;
    return rv;
}

std::int64_t sqlite_statement::column_int(int index) const { return sqlite3_column_int64(stmt, index); }

double sqlite_statement::column_real(int index) const {
    // sqlite3_column_double would turn SQL NULL into 0.0, so NULL is checked first and returned as
    // NaN, matching SQLite's storing of a bound NaN as NULL.
    if (column_is_null(index)) return std::numeric_limits<double>::quiet_NaN();
    return sqlite3_column_double(stmt, index);
}

std::string sqlite_statement::column_text(int index) const {
    const unsigned char* text = sqlite3_column_text(stmt, index);
    // The byte count is read after the text so that it measures the text as converted; a NULL
    // column gives a null pointer and so an empty string.
    const int size = sqlite3_column_bytes(stmt, index);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::vector<unsigned char> sqlite_statement::column_blob(int index) const {
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, index));
    const int size = sqlite3_column_bytes(stmt, index);
    // NULL and zero-length blobs both come back as an empty vector.
    if (!data || size <= 0) return {};
    return std::vector<unsigned char>(data, data + size);
}

bool sqlite_statement::column_is_null(int index) const { return sqlite3_column_type(stmt, index) == SQLITE_NULL; }

sqlite_transaction::sqlite_transaction(sqlite3* handle) : db(handle), code(sqlite_run(handle, "BEGIN IMMEDIATE")) {
    // open tells the destructor whether there is anything to roll back; a failed BEGIN leaves it
    // false.
    open = code == SQLITE_OK;
}

sqlite_transaction::~sqlite_transaction() {
    if (open) sqlite_run(db, "ROLLBACK");
}

int sqlite_transaction::commit() {
    // A transaction that never began reports its BEGIN error; one that was already committed gets
    // SQLITE_MISUSE, since code is then SQLITE_OK.
    if (!open) return code == SQLITE_OK ? SQLITE_MISUSE : code;
    code = sqlite_run(db, "COMMIT");
    // A COMMIT that failed may leave the transaction open (SQLITE_BUSY); the
    // destructor rolls it back then.
    open = code != SQLITE_OK && !sqlite3_get_autocommit(db);
    return code;
}

int sqlite_run(sqlite3* db, const char* sql) {
    sqlite_statement st(db, sql);
    int rv = st.step();
    while (rv == SQLITE_ROW) rv = st.step();
    return rv == SQLITE_DONE ? SQLITE_OK : rv;
}

int sqlite_first_text(sqlite3* db, const char* sql, std::string& out) {
    out.clear();
    sqlite_statement st(db, sql);
    const int rv = st.step();
    if (rv == SQLITE_ROW) out = st.column_text(0);
    // Only the first row is read; any further rows are left unread and the statement is finalized
    // on return.
    return rv == SQLITE_ROW || rv == SQLITE_DONE ? SQLITE_OK : rv;
}

int sqlite_table_columns(sqlite3* db, const char* table, std::vector<std::string>& out) {
    out.clear();
    sqlite_statement st(db, "SELECT name FROM pragma_table_info(?)");
    st.bind_text(1, table);
    int rv = st.step();
    for (; rv == SQLITE_ROW; rv = st.step()) out.push_back(st.column_text(0));
    return rv == SQLITE_DONE ? SQLITE_OK : rv;
}
