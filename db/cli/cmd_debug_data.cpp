/*
 * Fills a database with the fixed data the self-tests look for: an employee and a patient, a user
 * holding the counted id, a measurement with a fixed id and one row in a scratch table named test.
 * run_debug_data first lists users who are not the test data's and stops, unless forced, when
 * there are any. It then applies the schema through run_init, creates the scratch table and calls
 * the ensure_ helpers in a fixed order. Each helper checks what is already there and adds only
 * what it finds missing. A failing helper writes a sentence into reason and returns 1, and that
 * ends the chain.
 */
#include <fmt/format.h>
#include <mysqld_error.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/user_records.h"
#include "db/cli/commands.h"
#include "db/db_driver.h"
#include "db/db_result.h"
#include "db/db_statement.h"
#include "db/m_values_codec.h"
#include "db/self_checks/self_check_values.h"

namespace values = self_check_values;

namespace {

// One user the test data needs; role goes into user_cont as given, and serial, when not null, is
// read for values::serial_length bytes.
struct test_user {
    const char* username;
    const char* password;
    std::uint8_t role;
    const unsigned char* serial;  // nullptr = no card
    const char* lastname;
};

// The employee has role 1 and a card, the patient role 0 and a card; counted has no card and is
// moved to values::counted_user_id by ensure_counted_user.
const test_user employee{values::employee_username, values::employee_password, 1, values::taken_serial, "Employee"};
const test_user patient{values::patient_username, values::patient_password, 0, values::patient_serial, "Patient"};
const test_user counted{values::counted_username, values::counted_password, 0, nullptr, "Counter"};

// Compares by content, since std::string operator== reads the C string it is given.
bool is_own(const std::string& username) {
    for (const test_user* u : {&employee, &patient, &counted})
        if (username == u->username) return true;
    return false;
}

// Names of the users that are not the test data's; none when the table is not there yet.
int query_other_users(db_driver& db, std::vector<std::string>& out) {
    // One 64-byte result buffer is reused for every row; c says per row whether the value is
    // usable, and an unusable name becomes "?", which still counts as another user.
    db_statement st(db, "debug_data");
    char username[64] = {};
    column_state c;
    MYSQL_BIND res[1] = {};
    bind_result(res[0], MYSQL_TYPE_STRING, username, sizeof username, c);
    // A missing vg_users table makes run return accepted_error, which counts as an empty list, so
    // a fresh database may take the test data.
    st.accept_error(ER_NO_SUCH_TABLE);
    const int rv = st.run("SELECT username FROM vg_users ORDER BY id", nullptr, res, true);
    if (rv == db_statement::accepted_error) return db_result::ok;
    if (rv != 0) return db_result::failure;
    int fetched;
    // fetch returns 1 on an error and MYSQL_NO_DATA after the last row; every other value is
    // handled as a row.
    while ((fetched = st.fetch()) != 1 && fetched != MYSQL_NO_DATA) {
        const std::string name = c.usable() ? username : "?";
        if (!is_own(name)) out.push_back(name);
    }
    // Only a loop ended by an error fails; running out of rows is success.
    return fetched == 1 ? db_result::failure : db_result::ok;
}

// A replicated cluster wants a primary key in every table; an invisible one
// leaves what SELECT * shows as it was (a table made before gets it too).
int create_scratch_table(db_driver& db) {
    // Both statements go through one run_sql_script call, and IF NOT EXISTS on each lets a rerun
    // leave the table as it is; binary_data's width comes from values::binary_width.
    return db.run_sql_script(
        fmt::format("CREATE TABLE IF NOT EXISTS test (\n"
                    "  id          INT NOT NULL AUTO_INCREMENT INVISIBLE,\n"
                    "  text_test   VARCHAR(255) NULL,\n"
                    "  int_test    INT NULL,\n"
                    "  float_test  FLOAT NULL,\n"
                    "  binary_data BINARY({}) NULL,\n"
                    "  blob_data   MEDIUMBLOB NULL,\n"
                    "  PRIMARY KEY (id)\n"
                    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;\n"
                    "ALTER TABLE test ADD COLUMN IF NOT EXISTS id INT NOT NULL AUTO_INCREMENT INVISIBLE PRIMARY KEY",
                    values::binary_width));
}

// Returns 0 when the name is already taken, whatever that user's password or card, and also after
// a successful insert; returns 1 with reason set when the check or the insert fails.
int ensure_user(db_driver& db, const test_user& u, std::string& reason) {
    const int free = db.is_username_available(u.username);
    if (free == db_result::taken) return 0;
    if (free != db_result::ok) {
        reason = fmt::format("checking the user name {} failed", u.username);
        return 1;
    }
    // A fixed birth date with tm_year counted from 1900; the other three time fields stay zeroed.
    tm birth{};
    birth.tm_year = 90;
    birth.tm_mday = 1;
    const tm none{};
    // The card length is 0 when u has no serial, so no bytes are read through a null pointer.
    user_cont user(0, u.serial, u.serial ? values::serial_length : 0, u.username, "Test", u.lastname, "self-test data",
                   u.role, none, none, none, birth);
    const int stored = db.insert_user(&user, u.password);
    // The name was just found free, so taken here means that the card is in use.
    if (stored == db_result::taken) {
        reason = fmt::format("the card of {} is registered to another user", u.username);
        return 1;
    }
    if (stored != db_result::ok) {
        reason = fmt::format("storing the user {} failed (SPDLOG_LEVEL=info shows the server's error)", u.username);
        return 1;
    }
    return 0;
}

// The increment self-test raises the count of the user with the fixed id; the
// test data's own counted user takes that id when nobody holds it.
int ensure_counted_user(db_driver& db, std::string& reason) {
    // Any user already holding values::counted_user_id is accepted, even one outside the test
    // data; unexpected_row_count means no row holds that id.
    std::string holder;
    const int held = db.query_username(holder, values::counted_user_id);
    if (held == db_result::ok) return 0;
    if (held != db_result::unexpected_row_count) {
        reason = "looking up the user with the counted id failed";
        return 1;
    }
    // The counted user is created with an automatic id and then moved to the fixed id; if it
    // already existed under another id, ensure_user leaves it alone and the UPDATE moves it.
    if (ensure_user(db, counted, reason) != 0) return 1;
    if (db.run_sql_script(fmt::format("UPDATE vg_users SET id = {} WHERE username = '{}'", values::counted_user_id,
                                      values::counted_username)) != db_result::ok) {
        reason = fmt::format("giving {} the id {} failed", values::counted_username, values::counted_user_id);
        return 1;
    }
    return 0;
}

// Reads the user's stored row, which provides the id and measure_count that insert_measurement
// needs.
int load_user(db_driver& db, const char* username, user_cont& user, std::string& reason) {
    if (db.query_user_data(&user, username, nullptr, 0) == db_result::ok) return 0;
    reason = fmt::format("reading the user {} back failed", username);
    return 1;
}

// One listed measurement of `measuree`, with the fixed id when `id` is not 0.
int insert_measurement(db_driver& db, unsigned long id, const user_cont& measuree, const user_cont& measurer) {
    // The medians and averages are computed from values::samples before they are bound, and the
    // same samples are encoded as the m_values blob.
    measurement m;
    m.values = values::samples;
    measurement::calc_measuring_results(&m);
    const std::vector<unsigned char> blob = encode_m_values(m.values);
    // The number is measure_count plus 1, and the count is later raised to that number. The length
    // 1000000 matches the one second between start and end when read as microseconds, as the
    // export's measuring_length_us header names the column.
    const std::int32_t row_id = static_cast<std::int32_t>(id),
                       number = static_cast<std::int32_t>(measuree.measure_count + 1),
                       measuree_id = static_cast<std::int32_t>(measuree.id),
                       measurer_id = static_cast<std::int32_t>(measurer.id), length = 1000000,
                       count = static_cast<std::int32_t>(m.values.size());
    tm start{};
    // Start is parsed from a fixed text. Raising tm_sec needs no normalising because the parsed
    // seconds are 0, so they become 1.
    strptime("2024-01-15 09:30:00", "%Y-%m-%d %H:%M:%S", &start);
    tm end = start;
    ++end.tm_sec;
    const db_time_text start_text(start, "%Y-%m-%d %H:%M:%S"), end_text(end, "%Y-%m-%d %H:%M:%S");
    static const char description[] = "self-test data";

    // Fourteen parameters in the INSERT's column order; every bound pointer refers to a local that
    // lives until run returns.
    MYSQL_BIND param[14] = {};
    // When id is 0, parameter 0 is sent as NULL so that AUTO_INCREMENT picks the row's id;
    // otherwise the given id is stored.
    my_bool auto_id = id == 0;
    bind_param_long(param[0], &row_id);
    param[0].is_null = &auto_id;
    bind_param_long(param[1], &number);
    bind_param_long(param[2], &measuree_id);
    bind_param_long(param[3], &measurer_id);
    bind_param_long(param[4], &length);
    bind_param_text(param[5], start_text.text, start_text.length);
    bind_param_text(param[6], end_text.text, end_text.length);
    bind_param_text(param[7], description, sizeof description - 1);
    bind_param_long(param[8], &count);
    bind_param_blob(param[9], MYSQL_TYPE_MEDIUM_BLOB, blob.data(), blob.size());
    bind_param_double(param[10], &m.x_val_median);
    bind_param_double(param[11], &m.x_val_avg);
    bind_param_double(param[12], &m.all_val_median);
    bind_param_double(param[13], &m.all_val_avg);
    db_statement st(db, "debug_data");
    if (st.run("INSERT INTO vg_measurements(id, measurement_number, measuree_id, measurer_id, measuring_length, "
               "measuring_start, measuring_end, description, value_count, m_values, x_val_median, x_val_avg, "
               "all_val_median, all_val_avg) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               param, nullptr, false) != 0)
        return db_result::failure;
    st.close();
    // The measuree's count becomes the number just used, so the next insert for that user takes
    // the following number.
    return db.increment_user_measurement_count(measuree.id, measuree.measure_count + 1);
}

// The fixed measurement id exists, and the patient has a listed measurement.
int ensure_measurement(db_driver& db, std::string& reason) {
    // Both users are read back to get the ids the database assigned them.
    user_cont pac, emp;
    if (load_user(db, values::patient_username, pac, reason) != 0 ||
        load_user(db, values::employee_username, emp, reason) != 0)
        return 1;
    measurement existing;
    // ok means some measurement already holds the fixed id and unexpected_row_count means the id
    // is free; any other result stops.
    const int fixed = db.query_measurement_without_samples(&existing, values::measurement_id);
    if (fixed != db_result::ok && fixed != db_result::unexpected_row_count) {
        reason = "looking up the measurement with the fixed id failed";
        return 1;
    }
    if (db.query_measurement_headers(&pac) != db_result::ok) {
        reason = fmt::format("listing the measurements of {} failed", values::patient_username);
        return 1;
    }
    const bool fixed_free = fixed == db_result::unexpected_row_count;
    // Nothing is added only when the fixed id is taken and the patient already has a listed
    // measurement. Otherwise one row is inserted, with the fixed id if it is free and an automatic
    // id if not; for example, a free id and a listed patient still get one insert, under the fixed
    // id.
    if (!fixed_free && !pac.measurement_headers.empty()) return 0;
    if (insert_measurement(db, fixed_free ? values::measurement_id : 0, pac, emp) != db_result::ok) {
        reason = "storing the test measurement failed (SPDLOG_LEVEL=info shows the server's error)";
        return 1;
    }
    return 0;
}

// The scratch row the select self-test finds by its blob.
int ensure_scratch_row(db_driver& db, std::string& reason) {
    const std::vector<unsigned char> blob = values::blob();
    std::int32_t rows = 0;
    {
        db_statement st(db, "debug_data");
        column_state c;
        MYSQL_BIND param[1] = {}, res[1] = {};
        bind_param_blob(param[0], MYSQL_TYPE_MEDIUM_BLOB, blob.data(), blob.size());
        bind_result(res[0], MYSQL_TYPE_LONG, &rows, 0, c);
        // A failed query, or a fetch that does not return 0 for the single COUNT row, counts as
        // failure.
        if (st.run("SELECT COUNT(*) FROM test WHERE blob_data = ?", param, res, true) != 0 || st.fetch() != 0) {
            reason = "counting the rows of the scratch table failed";
            return 1;
        }
    }
    // Any row carrying the blob counts as present, so a rerun inserts nothing.
    if (rows > 0) return 0;
    if (db.test_insert_with_binary() != 0) {
        reason = "storing the scratch table's row failed";
        return 1;
    }
    return 0;
}

}  // namespace

// Prints one summary line and returns 0, or returns 1 with reason set.
int run_debug_data(db_driver& db, const cli_options& o, std::string& reason) {
    std::vector<std::string> others;
    if (query_other_users(db, others) != db_result::ok) {
        reason = "listing the users failed (SPDLOG_LEVEL=info shows the server's error)";
        return 1;
    }
    // Nothing has been written yet at this point; the message gives the count and the first other
    // name in id order.
    if (!others.empty() && !o.force) {
        reason = fmt::format(
            "the database holds {} user(s) besides the test data's (first: {}); the test data is meant for a test "
            "database, run with --force to add it anyway; nothing was changed",
            others.size(), others.front());
        return 1;
    }
    // The schema comes before every test row, and the users come before the measurement, because
    // ensure_measurement reads both back.
    if (run_init(db, reason) != 0) return 1;
    if (create_scratch_table(db) != db_result::ok) {
        reason = "creating the scratch table test failed (SPDLOG_LEVEL=info shows the server's error)";
        return 1;
    }
    if (ensure_user(db, employee, reason) != 0 || ensure_user(db, patient, reason) != 0 ||
        ensure_counted_user(db, reason) != 0 || ensure_measurement(db, reason) != 0 ||
        ensure_scratch_row(db, reason) != 0)
        return 1;
    std::printf("test data ready: users %s and %s, user id %lu, measurement id %lu, scratch table test\n",
                values::employee_username, values::patient_username, values::counted_user_id, values::measurement_id);
    // The summary is flushed at once, so it appears even when stdout is a pipe.
    std::fflush(stdout);
    return 0;
}
