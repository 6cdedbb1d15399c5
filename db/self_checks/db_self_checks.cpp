/*
 * Runs the database self checks against fixed test values; each first confirms it has a driver and
 * then reports through the reporter it is given. The read checks compare what the driver returns
 * with what the prepared data should hold and log info when it is as expected, error otherwise.
 * Most writing checks report only failure, while the card update reports both outcomes. The checks
 * keep no state between calls, but the writing ones change rows in the database, which can alter
 * what later read checks see.
 */
#include "db/self_checks/db_self_checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <string>
#include <utility>

#include "app/records/measurement.h"
#include "app/records/measurement_header.h"
#include "app/records/user_records.h"
#include "db/db_driver.h"
#include "db/db_result.h"
#include "db/password_hash.h"
#include "db/self_checks/self_check_reporter.h"
#include "db/self_checks/self_check_values.h"
#include "db/user_cred.h"

namespace values = self_check_values;

namespace {

// False, after an error line naming the check, when there is no driver to check.
bool have(const db_driver* db, const char* check, self_check_reporter& out) {
    // The error line is written only when db is null.
    if (!db) out.error(fmt::format("{0}: no database connection, test not run", check));
    return db != nullptr;
}

// An availability result: at info when it is the one the check expects, at
// error otherwise, so that a missing test row shows as an error line.
void report_availability(const char* check, int rv, int expected, self_check_reporter& out) {
    std::string line;
    // Only taken and ok count as answers; any other code is logged at error with its value,
    // whatever was expected.
    if (rv == db_result::taken)
        line = fmt::format("{0}: taken", check);
    else if (rv == db_result::ok)
        line = fmt::format("{0}: available", check);
    else
        return out.error(fmt::format("{0}: unexpected rv ({1})", check, rv));
    // A check that expects ok for a free name but gets taken prints its "taken" line at error
    // level.
    if (rv == expected)
        out.info(line);
    else
        out.error(line);
}

tm now() {
    // localtime_r fills the local struct, so no shared static tm is touched.
    const std::time_t t = std::time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    return local;
}

user_cont test_user(const char* username, std::uint8_t role) {
    tm birth{};
    // tm_mday is set to 1 because a zero-filled tm would have day 0; the other fields stay zero.
    birth.tm_year = 90;
    birth.tm_mday = 1;
    // A zero-filled tm passed for three further tm arguments.
    const tm none{};
    return user_cont(0, nullptr, 0, username, "Test", "User", "self-test", role, none, none, none, birth);
}

}  // namespace

namespace db_self_checks {

void select_with_binary(db_driver* db, self_check_reporter& out) {
    if (!have(db, "sql test", out)) return;
    // The comparison prints its details to standard output; the log gets the verdict.
    if (db->test_select_with_binary() == 0)
        out.info("sql test: select with binary data matched");
    else
        out.error("sql test: select with binary data failed, see standard output");
}

void user_login(db_driver* db, self_check_reporter& out) {
    if (!have(db, "user login test", out)) return;
    user_cont user;
    // On ok the loaded user is written to the debug log; any other result gives one error line.
    if (db->query_user_data(&user, values::employee_username, nullptr, 0) == db_result::ok)
        user.log_user_to_debug();
    else
        out.error("user login test: expected user to be initialized!");
}

void user_credentials(db_driver* db, self_check_reporter& out) {
    if (!have(db, "user cred test", out)) return;
    user_cred cred;
    // A wrong username must give unexpected_row_count; any other code, ok included, is logged as
    // an error.
    if (db->query_user_credentials(&cred, values::wrong_username) == db_result::unexpected_row_count)
        out.info("user cred test: wrong username works as expected.");
    else
        out.error("user cred test: unexpected result for wrong username supplied.");

    // Without the correct user's stored password there is nothing to compare against, so the check
    // stops here.
    if (db->query_user_credentials(&cred, values::employee_username) != db_result::ok) {
        out.error("user cred test: unexpected failure of correct username");
        return;
    }
    // Stored passwords are hashes: the station's own check compares them.
    if (!verify_password(values::wrong_password, cred.password))
        out.info("user cred test: comparing wrong passwords if false as expected");
    else
        out.error("user cred test: didnt expect true comparison with wrong password");
    // Both comparisons always run, so a single run reports on the wrong and the correct password
    // alike.
    if (verify_password(values::employee_password, cred.password))
        out.info("user cred test: correct password, ture comparison");
    else
        out.error("user cred test: correct passwd, false comparison");
}

void user_measurement_headers(db_driver* db, self_check_reporter& out) {
    if (!have(db, "user header fetch", out)) return;
    user_cont user;
    if (db->query_user_data(&user, values::patient_username, nullptr, 0) != db_result::ok) {
        out.error("user header fetch: failed to load user");
        return;
    }
    if (db->query_measurement_headers(&user) != db_result::ok) {
        out.error("user header fetch: failed to fetch measurement headers");
        return;
    }
    // Each header prints one line; {{ and }} are literal braces in the format, so an id of 42
    // appears as {42}.
    for (const auto& header : user.measurement_headers) {
        char start[64] = {};
        // The zero-initialised buffer stays a valid empty string if strftime writes nothing.
        std::strftime(start, sizeof start, "%Y-%m-%d %H:%M:%S", &header->measuring_start);
        // The prefix is the debug screen's: the line stands for a log line a person reads on the console.
        out.print(fmt::format("screen_definition.cpp - user header fetch: header {0} (id: {{{1}}}), {{{2}}}\n",
                              static_cast<long>(header->measurement_number), static_cast<long>(header->id), start));
    }
}

void increment_measurement_count(db_driver* db, self_check_reporter& out) {
    if (!have(db, "increment test", out)) return;
    // The count is raised to a measurement's number, so the next number is the count plus one.
    std::string username;
    user_cont user;
    // The chain stops at the first failing call because || short-circuits: the username comes from
    // the fixed id, the user from that name, and a stored count of 4 then writes 5.
    if (db->query_username(username, values::counted_user_id) != db_result::ok ||
        db->query_user_data(&user, username.c_str(), nullptr, 0) != db_result::ok ||
        db->increment_user_measurement_count(values::counted_user_id, user.measure_count + 1ul) != db_result::ok) {
        // The single error line does not say which of the three calls failed.
        out.error("failed to increment user measurement count");
        return;
    }
    // The new count is not read back.
    out.info("increment success. Please check db to verify");
}

void username_availability(db_driver* db, self_check_reporter& out) {
    if (!have(db, "uname availability test", out)) return;
    // The employee's name must come back taken and the free name available; each result gets its
    // own line.
    report_availability("uname availability test", db->is_username_available(values::employee_username),
                        db_result::taken, out);
    report_availability("uname availability test", db->is_username_available(values::free_username), db_result::ok,
                        out);
}

void card_availability(db_driver* db, self_check_reporter& out) {
    if (!have(db, "rfid availability test", out)) return;
    // Each local array is serial_length long, so each fixed serial must fit in that many bytes for
    // the copy.
    unsigned char taken[values::serial_length], free[values::serial_length];
    std::copy(std::begin(values::taken_serial), std::end(values::taken_serial), taken);
    std::copy(std::begin(values::free_serial), std::end(values::free_serial), free);
    report_availability("rfid availability test", db->is_rfid_serial_available(taken, values::serial_length),
                        db_result::taken, out);
    report_availability("rfid availability test", db->is_rfid_serial_available(free, values::serial_length),
                        db_result::ok, out);
}

void measurement_query(db_driver* db, self_check_reporter& out) {
    if (!have(db, "measurement query", out)) return;
    measurement m;
    if (db->query_measurement(&m, values::measurement_id) != db_result::ok) {
        out.error("measurement query: failed");
        return;
    }
    m.log_measurement_to_debug();
}

void user_insert(db_driver* db, self_check_reporter& out) {
    if (!have(db, "user insert test", out)) return;
    user_cont admin = test_user("admin", 2);
    // The insert with a password must succeed; any other result is an error.
    if (db->insert_user(&admin, values::employee_password) != db_result::ok) out.error("user insert test 1: failed");
    user_cont no_password = test_user("asdf", 0);
    // An empty password must be refused, so here only ok counts as failure.
    if (db->insert_user(&no_password, "") == db_result::ok) out.error("user insert test 2: failed");
}

void measurement_insert(db_driver* db, self_check_reporter& out) {
    if (!have(db, "measurement insert", out)) return;
    measurement m;
    // The database gives the number: pressed twice, the test stores two weighings, not one number twice.
    m.measuree_id = 1;
    m.measurer_id = 1;
    m.values = values::samples;
    // value_length is the size of one sample, a double, and value_count follows the number of
    // samples.
    m.value_length = sizeof(double);
    m.value_count = static_cast<std::uint32_t>(m.values.size());
    m.measuring_length = 1000000;
    m.x_val_median = 70505.25;
    m.x_val_avg = 70507.5;
    m.all_val_median = 70505.25;
    m.all_val_avg = 70507.5;
    m.measuring_start = now();
    // Start and end are the same moment.
    m.measuring_end = m.measuring_start;
    if (db->insert_measurement(&m) != db_result::ok) out.error("measurement insert: failed");
}

void card_update(db_driver* db, self_check_reporter& out) {
    if (!have(db, "rfid update", out)) return;
    unsigned char first[values::serial_length], second[values::serial_length];
    std::copy(std::begin(values::patient_serial), std::end(values::patient_serial), first);
    std::copy(std::begin(values::taken_serial), std::end(values::taken_serial), second);
    // Two updates in order, id 2 getting the patient serial and then id 1 the taken serial; each
    // reports its own success or failure.
    for (const auto& [id, serial] : {std::pair<unsigned long, unsigned char*>{2, first}, {1, second}}) {
        if (db->update_user_rfid(id, serial, values::serial_length) == db_result::ok)
            out.info("rfid update success");
        else
            out.error("rfid update failure");
    }
}

}  // namespace db_self_checks
