#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Closes a connection once its statements are gone.
struct sqlite_closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using sqlite_handle = std::unique_ptr<sqlite3, sqlite_closer>;

// One prepared statement, finalized on every path out of its scope. A failed
// prepare or bind is kept and returned by `step`, so a caller checks one code.
class sqlite_statement {
public:
    sqlite_statement(sqlite3* db, const char* sql);
    ~sqlite_statement();
    sqlite_statement(const sqlite_statement&) = delete;
    sqlite_statement& operator=(const sqlite_statement&) = delete;

    // SQLITE_OK, or why the statement cannot be run.
    int status() const { return code; }

    // Parameters count from 1.
    void bind_int(int index, std::int64_t value);
    // NaN is stored as NULL (SQLite has no NaN) and read back as NaN.
    void bind_real(int index, double value);
    // The text is copied.
    void bind_text(int index, const std::string& value);
    // Not copied: `data` must stay until the statement has run. An empty blob
    // is stored as a zero-length blob, not NULL.
    void bind_blob(int index, const void* data, std::size_t size);
    // Column `column` of `row`'s current row as it is stored, type and bytes
    // (copied).
    void bind_column(int index, const sqlite_statement& row, int column);

    // SQLITE_ROW, SQLITE_DONE or the error.
    int step();

    // Columns count from 0.
    std::int64_t column_int(int index) const;
    double column_real(int index) const;
    std::string column_text(int index) const;
    std::vector<unsigned char> column_blob(int index) const;
    bool column_is_null(int index) const;

private:
    void keep(int rv);
    sqlite3_stmt* stmt = nullptr;
    int code = SQLITE_OK;
};

// A write transaction: BEGIN IMMEDIATE (waiting out another writer for the
// connection's busy timeout), rolled back on every path out of its scope
// unless `commit` succeeded.
class sqlite_transaction {
public:
    explicit sqlite_transaction(sqlite3* db);
    ~sqlite_transaction();
    sqlite_transaction(const sqlite_transaction&) = delete;
    sqlite_transaction& operator=(const sqlite_transaction&) = delete;

    // SQLITE_OK once begun, or why it could not begin.
    int status() const { return code; }
    // SQLITE_OK, or the error (what was written is then rolled back).
    int commit();

private:
    sqlite3* db;
    int code;
    bool open = false;
};

// Runs `sql`, which returns no rows. SQLITE_OK or the error.
int sqlite_run(sqlite3* db, const char* sql);
// The first column of the first row of `sql` as text, into `out`; SQLITE_OK
// (an empty `out` when there is no row) or the error.
int sqlite_first_text(sqlite3* db, const char* sql, std::string& out);
// The names of the columns of `table` into `out` (none when there is no such
// table); SQLITE_OK or the error.
int sqlite_table_columns(sqlite3* db, const char* table, std::vector<std::string>& out);
