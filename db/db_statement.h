#pragma once
#include <fmt/format.h>
#include <mysql.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "db/db_log.h"

class db_driver;

// A record's id or count as the signed INT parameter the schema's columns take.
inline std::int32_t as_param(unsigned long value) { return static_cast<std::int32_t>(value); }

// Per-column state of a result bind: usable when neither NULL nor in error.
struct column_state {
    my_bool is_null = 0;
    my_bool error = 0;
    unsigned long length = 0;
    bool usable() const { return !is_null && !error; }
    bool usable_non_empty() const { return usable() && length > 0; }
};

// Parameter binds. Integers are sent as signed 32-bit LONG (the values are small);
// text and blobs with their exact byte count and no terminator.
void bind_param_long(MYSQL_BIND& bind, const std::int32_t* value);
void bind_param_tiny(MYSQL_BIND& bind, const std::uint8_t* value);
void bind_param_double(MYSQL_BIND& bind, const double* value);
void bind_param_text(MYSQL_BIND& bind, const char* text, unsigned long length);
void bind_param_blob(MYSQL_BIND& bind, enum_field_types type, const void* bytes, unsigned long length);

// Result binds: the column lands in `buffer`, its flags and length in `state`.
void bind_result(MYSQL_BIND& bind, enum_field_types type, void* buffer, unsigned long buffer_length,
                 column_state& state);

// The result columns of one SELECT, bound by name: each bind() adds the next
// column of the SELECT list, so the list and the binds cannot disagree on a
// column's position.
class result_columns {
public:
    result_columns() = default;
    result_columns(const result_columns&) = delete;  // the binds point into this object
    result_columns& operator=(const result_columns&) = delete;

    // `select` is the column's expression in the SELECT list when it is not the name itself.
    void bind(const char* name, enum_field_types type, void* buffer, unsigned long buffer_length = 0,
              const char* select = nullptr);
    // The column's flags and length after a fetch. Throws std::logic_error for
    // a name that was never bound (a slip in the query's code, not in its data).
    const column_state& operator[](const char* name) const;
    // The column's position, for mysql_stmt_fetch_column.
    unsigned int index(const char* name) const;
    // "name, name, ...": the SELECT list in bind order.
    std::string select_list() const;
    // The binds for db_statement::run, in SELECT-list order.
    MYSQL_BIND* binds() { return result_binds.data(); }

private:
    std::vector<const char*> names, selects;
    std::deque<column_state> states;  // a deque keeps its elements in place as it grows
    std::vector<MYSQL_BIND> result_binds;
};

// One query's prepared statement, closed when the object goes. Carries the
// query's name for the common message prefix "db_driver.cpp - fnc: <name>. ".
class db_statement {
public:
    db_statement(db_driver& driver, const char* fnc);
    ~db_statement();
    db_statement(const db_statement&) = delete;
    db_statement& operator=(const db_statement&) = delete;

    // run() returns this when the statement's preparation or execution failed
    // with the server error given to accept_error: nothing is logged, the
    // error's text stays readable.
    static constexpr int accepted_error = 2;

    // Init, prepare, bind parameters, bind results (when `results` is given),
    // execute and, when `store` is set, buffer the result on the client.
    // Each failure logs its step's message and the server's error; 0 or 1
    // (or accepted_error).
    int run(const std::string& sql, MYSQL_BIND* params, MYSQL_BIND* results, bool store);
    // A server error (e.g. ER_DUP_ENTRY) that the query handles itself.
    void accept_error(unsigned int err) { accepted = err; }
    // The server's message of the accepted error.
    const std::string& error_text() const { return accepted_text; }
    // Number of buffered rows.
    unsigned long long num_rows() const;
    // mysql_stmt_fetch; 0, 1 (error), 100 (no data) or 101 (truncated).
    // Every text column of the row is terminated; one that fills its buffer has
    // no room for the terminator and is marked in error, like a cut one.
    int fetch();
    // Fetches the only row a lookup expects: 0, or 1 after the fetch failure message.
    int fetch_expected_row();
    MYSQL_STMT* get() const { return stmt; }
    void close();

    // Logs "db_driver.cpp - fnc: <name>. <text>", formatting `text` with `args`.
    template <class... Args>
    void log(spdlog::level::level_enum level, fmt::format_string<Args...> text, Args&&... args) const {
        db_driver_log.write(level, "fnc: {0}. {1}", fnc, fmt::format(text, std::forward<Args>(args)...));
    }

private:
    int fail(const char* text);
    bool is_accepted() const;
    int accept();
    void terminate_text_columns();

    db_driver& driver;
    const char* fnc;
    MYSQL_STMT* stmt = nullptr;
    MYSQL_BIND* result_binds = nullptr;
    unsigned int accepted = 0;
    std::string accepted_text;
};

// Zeroed 32-byte buffer holding a calendar time formatted with `format`.
struct db_time_text {
    char text[32] = {};
    unsigned long length = 0;
    db_time_text(const tm& time, const char* format);
};
