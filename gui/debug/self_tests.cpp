#include "gui/debug/self_tests.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <string>
#include <utility>

#include "app/records/measurement.h"
#include "app/records/measurement_header.h"
#include "app/records/user_records.h"
#include "app/workspace/app_workspace.h"
#include "db/db_driver.h"
#include "db/db_result.h"
#include "db/password_hash.h"
#include "db/self_test_values.h"
#include "db/user_cred.h"
#include "gui/screen_log.h"

namespace values = self_test_values;

namespace {

// The workspace's driver, or nothing after an error line naming the test.
db_driver* driver_for(const char* test) {
    db_driver* db = app_workspace::get_instance()->db.get();
    if (!db) screen_log.error("{0}: no database connection, test not run", test);
    return db;
}

// Logs an availability result: at info when it is the one the test expects, at
// error otherwise, so that a missing test row shows as an error line.
void log_availability(const char* test, int rv, int expected) {
    const auto level = rv == expected ? spdlog::level::info : spdlog::level::err;
    if (rv == db_result::taken)
        screen_log.write(level, "{0}: taken", test);
    else if (rv == db_result::ok)
        screen_log.write(level, "{0}: available", test);
    else
        screen_log.error("{0}: unexpected rv ({1})", test, rv);
}

tm now() {
    const std::time_t t = std::time(nullptr);
    tm local{};
    localtime_r(&t, &local);
    return local;
}

user_cont test_user(const char* username, std::uint8_t role) {
    tm birth{};
    birth.tm_year = 90;
    birth.tm_mday = 1;
    const tm none{};
    return user_cont(0, nullptr, 0, username, "Test", "User", "self-test", role, none, none, none, birth);
}

}  // namespace

void invoke_sql_debug() {
    db_driver* db = driver_for("sql test");
    if (!db) return;
    // The comparison prints its details to standard output; the log gets the verdict.
    if (db->test_select_with_binary() == 0)
        screen_log.info("sql test: select with binary data matched");
    else
        screen_log.error("sql test: select with binary data failed, see standard output");
}

void test_user_login_sql() {
    db_driver* db = driver_for("user login test");
    if (!db) return;
    user_cont user;
    if (db->query_user_data(&user, values::employee_username, nullptr, 0) == db_result::ok)
        user.log_user_to_debug();
    else
        screen_log.error("user login test: expected user to be initialized!");
}

void test_user_creds_sql() {
    db_driver* db = driver_for("user cred test");
    if (!db) return;
    user_cred cred;
    if (db->query_user_credentials(&cred, values::wrong_username) == db_result::unexpected_row_count)
        screen_log.info("user cred test: wrong username works as expected.");
    else
        screen_log.error("user cred test: unexpected result for wrong username supplied.");

    if (db->query_user_credentials(&cred, values::employee_username) != db_result::ok) {
        screen_log.error("user cred test: unexpected failure of correct username");
        return;
    }
    // Stored passwords are hashes: the station's own check compares them.
    if (!verify_password(values::wrong_password, cred.password))
        screen_log.info("user cred test: comparing wrong passwords if false as expected");
    else
        screen_log.error("user cred test: didnt expect true comparison with wrong password");
    if (verify_password(values::employee_password, cred.password))
        screen_log.info("user cred test: correct password, ture comparison");
    else
        screen_log.error("user cred test: correct passwd, false comparison");
}

void test_user_meas_header_sql() {
    db_driver* db = driver_for("user header fetch");
    if (!db) return;
    user_cont user;
    if (db->query_user_data(&user, values::patient_username, nullptr, 0) != db_result::ok) {
        screen_log.error("user header fetch: failed to load user");
        return;
    }
    if (db->query_measurement_headers(&user) != db_result::ok) {
        screen_log.error("user header fetch: failed to fetch measurement headers");
        return;
    }
    for (const auto& header : user.measurement_headers) {
        char start[64] = {};
        std::strftime(start, sizeof start, "%Y-%m-%d %H:%M:%S", &header->measuring_start);
        std::printf("screen_definition.cpp - user header fetch: header %ld (id: {%ld}), {%s}\n",
                    static_cast<long>(header->measurement_number), static_cast<long>(header->id), start);
    }
    std::fflush(stdout);
}

void test_user_inc_measur_cnt() {
    db_driver* db = driver_for("increment test");
    if (!db) return;
    // The count is raised to a measurement's number, so the next number is the count plus one.
    std::string username;
    user_cont user;
    if (db->query_username(username, values::counted_user_id) != db_result::ok ||
        db->query_user_data(&user, username.c_str(), nullptr, 0) != db_result::ok ||
        db->increment_user_measurement_count(values::counted_user_id, user.measure_count + 1ul) != db_result::ok) {
        screen_log.error("failed to increment user measurement count");
        return;
    }
    screen_log.info("increment success. Please check db to verify");
}

void test_user_is_uname_avail() {
    db_driver* db = driver_for("uname availability test");
    if (!db) return;
    log_availability("uname availability test", db->is_username_available(values::employee_username), db_result::taken);
    log_availability("uname availability test", db->is_username_available(values::free_username), db_result::ok);
}

void test_user_is_rfid_avail() {
    db_driver* db = driver_for("rfid availability test");
    if (!db) return;
    unsigned char taken[values::serial_length], free[values::serial_length];
    std::copy(std::begin(values::taken_serial), std::end(values::taken_serial), taken);
    std::copy(std::begin(values::free_serial), std::end(values::free_serial), free);
    log_availability("rfid availability test", db->is_rfid_serial_available(taken, values::serial_length),
                     db_result::taken);
    log_availability("rfid availability test", db->is_rfid_serial_available(free, values::serial_length),
                     db_result::ok);
}

void test_measurement_query() {
    db_driver* db = driver_for("measurement query");
    if (!db) return;
    measurement m;
    if (db->query_measurement(&m, values::measurement_id) != db_result::ok) {
        screen_log.error("measurement query: failed");
        return;
    }
    m.log_measurement_to_debug();
}

void test_user_insert() {
    db_driver* db = driver_for("user insert test");
    if (!db) return;
    user_cont admin = test_user("admin", 2);
    if (db->insert_user(&admin, values::employee_password) != db_result::ok)
        screen_log.error("user insert test 1: failed");
    user_cont no_password = test_user("asdf", 0);
    if (db->insert_user(&no_password, "") == db_result::ok) screen_log.error("user insert test 2: failed");
}

void test_measurement_insert() {
    db_driver* db = driver_for("measurement insert");
    if (!db) return;
    measurement m;
    // The database gives the number: pressed twice, the test stores two weighings, not one number twice.
    m.measuree_id = 1;
    m.measurer_id = 1;
    m.values = values::samples;
    m.value_length = sizeof(double);
    m.value_count = static_cast<std::uint32_t>(m.values.size());
    m.measuring_length = 1000000;
    m.x_val_median = 70505.25;
    m.x_val_avg = 70507.5;
    m.all_val_median = 70505.25;
    m.all_val_avg = 70507.5;
    m.measuring_start = now();
    m.measuring_end = m.measuring_start;
    if (db->insert_measurement(&m) != db_result::ok) screen_log.error("measurement insert: failed");
}

void update_rfids_debug() {
    db_driver* db = driver_for("rfid update");
    if (!db) return;
    unsigned char first[values::serial_length], second[values::serial_length];
    std::copy(std::begin(values::patient_serial), std::end(values::patient_serial), first);
    std::copy(std::begin(values::taken_serial), std::end(values::taken_serial), second);
    for (const auto& [id, serial] : {std::pair<unsigned long, unsigned char*>{2, first}, {1, second}}) {
        if (db->update_user_rfid(id, serial, values::serial_length) == db_result::ok)
            screen_log.info("rfid update success");
        else
            screen_log.error("rfid update failure");
    }
}
