/*
 * Runs the station's debug self-test routines and the db_self_checks functions against a real test
 * database and checks what they log and print. Three states are covered: data prepared once per
 * suite by the station-db binary's debug-data command, the bare schema without that data, and no
 * driver at all. Each routine runs through run, which captures both the log and standard output
 * into an outcome, and expect_outcome compares that outcome with the case's expected lines. The
 * last group drives debug-data itself: the rows it writes, that a second run changes nothing, and
 * that it refuses a database holding other users unless given --force.
 */
#include "db/self_checks/db_self_checks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/records/user_records.h"
#include "app/workspace/app_workspace.h"
#include "db/db_driver.h"
#include "db/self_checks/self_check_reporter.h"
#include "db/self_checks/self_check_values.h"
#include "gui/debug/self_tests.h"
#include "tests/support/case_name.h"
#include "tests/support/db_test_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_db.h"
#include "tests/support/workspace_guard.h"

namespace {

using namespace std::chrono_literals;
using spdlog::level::debug;
using spdlog::level::err;
using spdlog::level::info;

// Lines logged by the self-test screen begin with this text, and screen_errors uses it to pick out
// that screen's error lines.
const std::string screen = "screen_definition.cpp - ";

// The host, user, password, database and port come from the test settings; the last two arguments
// are passed as an empty string and 0.
std::unique_ptr<db_driver> driver_on(const test_db_settings& s) {
    return std::make_unique<db_driver>(s.host.c_str(), s.user.c_str(), s.password.c_str(), s.database.c_str(), s.port,
                                       "", 0);
}

// Runs `station-db -c <config of the test database> <args>`; its exit code, and its output in `output`.
int run_station_db(const test_db_settings& s, const std::vector<std::string>& args, std::string& output) {
    // The config file lives in a temporary directory, which is also the child's working directory,
    // so both share the directory's lifetime.
    temp_dir dir;
    const std::string conf = dir.write(
        "station.conf", "[database]\nhost = " + s.host + "\nport = " + std::to_string(s.port) + "\nuser = " + s.user +
                            "\npassword = " + s.password + "\ndatabase = " + s.database + "\n");
    std::vector<std::string> all{"-c", conf};
    all.insert(all.end(), args.begin(), args.end());
    child_process p(STATION_DB_BINARY, all, dir.path());
    // Waits at most 60 seconds for the child; the output is read after the wait, whatever the exit
    // code.
    const int rv = p.wait_exit(60s);
    output = p.output();
    return rv;
}

// Drops the station's tables and the scratch table; with `schema` applies the schema again.
void reset_database(const test_db_settings& s, bool schema) {
    // A separate driver is opened for this and closed on return, apart from the workspace's
    // driver.
    const auto db = driver_on(s);
    ASSERT_TRUE(db->is_open());
    // The scratch table is dropped together with the station tables, so whatever follows starts
    // without any of them.
    ASSERT_EQ(db->run_sql_script("DROP TABLE IF EXISTS vg_users, vg_measurements, vg_login_failures, test"), 0);
    if (schema) {
        // Only with schema set are the tables created again, empty.
        ASSERT_EQ(db->run_sql_script(schema_text()), 0);
    }
}

// What a routine logged and printed.
struct outcome {
    std::vector<log_capture::entry> logged;
    std::string printed;

    // Counts exact matches of both level and text, so expected lines must be whole log lines, and
    // a line logged twice counts as 2.
    int count(spdlog::level::level_enum level, const std::string& text) const {
        int n = 0;
        for (const auto& e : logged) n += e.level == level && e.text == text;
        return n;
    }
    std::vector<std::string> screen_errors() const {
        std::vector<std::string> errors;
        for (const auto& e : logged)
            if (e.level == err && e.text.rfind(screen, 0) == 0) errors.push_back(e.text);
        return errors;
    }
};

// Capturing starts before the routine and is read after it, so the outcome holds everything the
// routine wrote to the log and to stdout.
outcome run(void (*routine)()) {
    log_capture log;
    testing::internal::CaptureStdout();
    routine();
    outcome o;
    o.printed = testing::internal::GetCapturedStdout();
    o.logged = log.entries();
    return o;
}

struct expected_line {
    spdlog::level::level_enum level;
    std::string text;
    // Defaults to 1; card_update expects its line twice.
    int times = 1;
};

struct self_test_case {
    std::string name;
    void (*routine)();
    std::vector<expected_line> logged;      // each exactly `times` times
    std::vector<std::string> printed = {};  // each somewhere in standard output
};

// Lets gtest show a case by its name in messages instead of dumping its bytes.
void PrintTo(const self_test_case& c, std::ostream* os) { *os << c.name; }

void expect_outcome(const self_test_case& c, const outcome& o) {
    // Counts must match exactly, so a missing line and an extra repeat both fail, while printed
    // texts only need to appear somewhere.
    for (const expected_line& line : c.logged) EXPECT_EQ(o.count(line.level, line.text), line.times) << line.text;
    for (const std::string& text : c.printed) EXPECT_NE(o.printed.find(text), std::string::npos) << text;
}

// The workspace's driver on the test database, as the station has it.
class workspace_db : public testing::Test {
protected:
    // Each test installs a new driver on the test database into the shared workspace, where the
    // routines under test reach it.
    void SetUp() override {
        settings = load_test_db_settings();
        app_workspace::get_instance()->db = driver_on(settings);
        ASSERT_TRUE(app_workspace::get_instance()->db->is_open());
    }
    workspace_guard guard;
    test_db_settings settings;
};

// ---- against the data station-db debug-data prepares (once for the whole suite)

class prepared_db : public workspace_db {
protected:
    // Runs once before the suite's tests. The tables are dropped without the schema being applied,
    // and then debug-data runs. Its result is kept so that SetUp can fail every test with the
    // command's output.
    static void SetUpTestSuite() {
        const test_db_settings s = load_test_db_settings();
        reset_database(s, false);
        prepared = run_station_db(s, {"debug-data"}, preparation_output) == 0;
    }
    void SetUp() override {
        ASSERT_TRUE(prepared) << preparation_output;
        workspace_db::SetUp();
    }
    // Shared by all tests of the suite and written only by SetUpTestSuite.
    static inline bool prepared = false;
    static inline std::string preparation_output;
};

class self_test_on_prepared_db : public prepared_db, public testing::WithParamInterface<self_test_case> {};

TEST_P(self_test_on_prepared_db, logs_its_success_lines_and_no_error_line) {
    const outcome o = run(GetParam().routine);
    expect_outcome(GetParam(), o);
    // Beyond the case's own lines, no screen error line may appear, and the output must not
    // contain the failure words the routines print.
    EXPECT_EQ(o.screen_errors(), std::vector<std::string>{});
    EXPECT_EQ(o.printed.find("OUCH"), std::string::npos) << o.printed;
    EXPECT_EQ(o.printed.find("Failed"), std::string::npos) << o.printed;
}

// Each case names a routine and the log and output lines it gives on the prepared data; id 6 is
// the measurement debug-data stores with 5 samples.
const self_test_case prepared_cases[] = {
    {"select_with_binary",
     invoke_sql_debug,
     {{info, screen + "sql test: select with binary data matched"}},
     {"text_test: self-test text\tint_test: 424242\tfloat_test: 3.250000", "YEEEEY! blob data match",
      "binary size mismatch, but its expected. Binary is padded with 0 from right", "YEEEEY! binary data match"}},
    {"user_login",
     test_user_login_sql,
     {{debug, "user_cont - User username: test_emp"},
      {debug, "user_cont - User role: 1"},
      {debug, "user_cont - User rfid_ser_len: 4"}}},
    {"user_creds",
     test_user_creds_sql,
     {{info, screen + "user cred test: wrong username works as expected."},
      {info, screen + "user cred test: comparing wrong passwords if false as expected"},
      {info, screen + "user cred test: correct password, ture comparison"}}},
    {"measurement_headers",
     test_user_meas_header_sql,
     {},
     {"screen_definition.cpp - user header fetch: header 1 (id: {6}), {2024-01-15 09:30:00}\n"}},
    {"increment_count", test_user_inc_measur_cnt, {{info, screen + "increment success. Please check db to verify"}}},
    {"username_availability",
     test_user_is_uname_avail,
     {{info, screen + "uname availability test: taken"}, {info, screen + "uname availability test: available"}}},
    {"card_availability",
     test_user_is_rfid_avail,
     {{info, screen + "rfid availability test: taken"}, {info, screen + "rfid availability test: available"}}},
    {"measurement_query",
     test_measurement_query,
     {{debug, "measurement - ID: 6"}, {debug, "measurement - value_count: 5"}}},
    {"select_all_of_scratch_table",
     [] { app_workspace::get_instance()->db->test(); },
     {},
     {"[self-test text] [424242] [3.25] "}},
    // Not bound to a button, but kept working.
    {"user_insert",
     test_user_insert,
     {{info, "db_driver.cpp - fnc: insert_user. New user added successfully."},
      {err, "db_driver.cpp - fnc: insert_user. Password musn't be null or empty"}}},
    {"measurement_insert",
     test_measurement_insert,
     {{info, "db_driver.cpp - fnc: insert_measurement. Measurement added successfully."}}},
    {"card_update", update_rfids_debug, {{info, screen + "rfid update success", 2}}},
};
// case_name turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(prepared, self_test_on_prepared_db, testing::ValuesIn(prepared_cases),
                         case_name<self_test_case>);

// Reads the count fresh from the database each call: the id is turned into a username, then the
// whole user record is loaded by that name.
unsigned counted_users_count() {
    db_driver& db = *app_workspace::get_instance()->db;
    std::string username;
    user_cont user;
    EXPECT_EQ(db.query_username(username, self_check_values::counted_user_id), 0);
    EXPECT_EQ(db.query_user_data(&user, username.c_str(), nullptr, 0), 0);
    return user.measure_count;
}

TEST_F(prepared_db, increment_raises_the_count_by_one) {
    const unsigned before = counted_users_count();
    // The routine works on the user at self_check_values::counted_user_id, so the count read
    // before and after must differ by exactly one.
    test_user_inc_measur_cnt();
    EXPECT_EQ(counted_users_count(), before + 1);
}

// Keeps what a check says, apart from the log.
struct recording_reporter : self_check_reporter {
    // Lines are kept in order of arrival; print and print_error both append to the same string.
    std::vector<std::string> infos, errors;
    std::string printed;
    void info(const std::string& line) override { infos.push_back(line); }
    void error(const std::string& line) override { errors.push_back(line); }
    void print(const std::string& text) override { printed += text; }
    void print_error(const std::string& text) override { printed += text; }
};

// A check speaks only through the reporter it is given: nothing of it reaches the log or the console.
TEST_F(prepared_db, a_check_speaks_only_through_its_reporter) {
    recording_reporter out;
    log_capture log;
    testing::internal::CaptureStdout();
    // Both checks write to out alone, so anything they produce in the log or on the console would
    // be a leak.
    db_self_checks::user_credentials(app_workspace::get_instance()->db.get(), out);
    db_self_checks::user_measurement_headers(app_workspace::get_instance()->db.get(), out);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.infos, (std::vector<std::string>{"user cred test: wrong username works as expected.",
                                                   "user cred test: comparing wrong passwords if false as expected",
                                                   "user cred test: correct password, ture comparison"}));
    EXPECT_EQ(out.errors, std::vector<std::string>{});
    EXPECT_EQ(out.printed, "screen_definition.cpp - user header fetch: header 1 (id: {6}), {2024-01-15 09:30:00}\n");
    // The log's own console sink writes there too; the check's data must not.
    EXPECT_EQ(console.find("user header fetch"), std::string::npos) << console;
    // No log entry may start with the screen prefix, since the checks must not log their lines
    // themselves.
    for (const auto& e : log.entries()) EXPECT_NE(e.text.rfind(screen, 0), 0u) << e.text;
}

// ---- without the test data: each test says so and the station goes on

class missing_data : public workspace_db {
protected:
    // Tables are dropped and the schema reapplied, so every station table exists but holds no data
    // and the scratch table is missing.
    static void SetUpTestSuite() { reset_database(load_test_db_settings(), true); }
};

class self_test_without_data : public missing_data, public testing::WithParamInterface<self_test_case> {};

TEST_P(self_test_without_data, logs_its_error_line_and_returns) { expect_outcome(GetParam(), run(GetParam().routine)); }

// On empty tables each routine logs its failure line; 1146 with SQLSTATE 42S02 is the server's
// missing-table error, met by the query on the scratch table.
const self_test_case missing_cases[] = {
    {"select_with_binary",
     invoke_sql_debug,
     {{err, screen + "sql test: select with binary data failed, see standard output"}},
     {"Failed prepared statment.\nError(1146) [42S02]"}},
    {"user_login", test_user_login_sql, {{err, screen + "user login test: expected user to be initialized!"}}},
    {"user_creds",
     test_user_creds_sql,
     {{info, screen + "user cred test: wrong username works as expected."},
      {err, screen + "user cred test: unexpected failure of correct username"}}},
    {"measurement_headers", test_user_meas_header_sql, {{err, screen + "user header fetch: failed to load user"}}},
    {"increment_count", test_user_inc_measur_cnt, {{err, screen + "failed to increment user measurement count"}}},
    // The name and card that should be taken are free: the result that differs is the error line.
    {"username_availability",
     test_user_is_uname_avail,
     {{err, screen + "uname availability test: available"}, {info, screen + "uname availability test: available"}}},
    {"card_availability",
     test_user_is_rfid_avail,
     {{err, screen + "rfid availability test: available"}, {info, screen + "rfid availability test: available"}}},
    {"measurement_query", test_measurement_query, {{err, screen + "measurement query: failed"}}},
};
INSTANTIATE_TEST_SUITE_P(missing, self_test_without_data, testing::ValuesIn(missing_cases), case_name<self_test_case>);

// Without a driver at all (the station lost it) every routine reports and returns.
TEST(self_tests_without_driver, each_logs_an_error_line_and_returns) {
    workspace_guard guard;
    for (void (*routine)() : {invoke_sql_debug, test_user_login_sql, test_user_creds_sql, test_user_meas_header_sql,
                              test_user_inc_measur_cnt, test_user_is_uname_avail, test_user_is_rfid_avail,
                              test_measurement_query, test_user_insert, test_measurement_insert, update_rfids_debug}) {
        // Exactly one screen error line per routine, from each of the eleven routines in turn.
        EXPECT_EQ(run(routine).screen_errors().size(), 1u);
    }
}

TEST(self_checks_without_driver, say_so_through_the_reporter) {
    recording_reporter out;
    // A null driver is passed directly, and the check must report a single error line saying it
    // did not run.
    db_self_checks::card_availability(nullptr, out);
    EXPECT_EQ(out.errors, std::vector<std::string>{"rfid availability test: no database connection, test not run"});
}

// A debug button must not end the station when the server cannot be reached.
TEST(driver_test_select, unreachable_server_is_reported_and_returns) {
    // The driver fails to open; test() must still return 1, print the connection failure on
    // standard error, and log it exactly once.
    db_driver unreachable("127.0.0.1", "pi", "quartzite", "vagora", 1, "", 0);
    ASSERT_FALSE(unreachable.is_open());
    log_capture log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(unreachable.test(), 1);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Failed to open mysql connection.\nError connecting to Server: "), std::string::npos)
        << printed;
    int logged = 0;
    for (const auto& e : log.entries())
        logged += e.level == err && e.text.rfind("db_driver.cpp - fnc: test. Failed to open mysql connection.", 0) == 0;
    EXPECT_EQ(logged, 1);
}

// ---- station-db debug-data itself

class debug_data_command : public db_test {
protected:
    void SetUp() override {
        db_test::SetUp();
        // The scratch table is dropped, so its row count in contents shows whether debug-data
        // created and filled it.
        exec("DROP TABLE IF EXISTS test");
    }
    int debug_data(std::vector<std::string> args = {}) {
        // debug-data is put first, before any extra options such as --force.
        args.insert(args.begin(), "debug-data");
        return run_station_db(settings, args, output);
    }
    // Everything debug-data writes, in one line for comparing two runs.
    std::string contents() {
        // Joins users, measurements and the scratch table's row count into one line, each list
        // ordered by id, so two runs can be compared as strings.
        return scalar(
                   "SELECT GROUP_CONCAT(id, ':', username, ':', role, ':', HEX(rfid_serial), ':', measure_count "
                   "ORDER BY id) FROM vg_users") +
               " | " +
               scalar(
                   "SELECT GROUP_CONCAT(id, ':', measuree_id, ':', measurer_id, ':', measurement_number, ':', "
                   "value_count, ':', LENGTH(m_values) ORDER BY id) FROM vg_measurements") +
               " | " + scalar("SELECT COUNT(*) FROM test");
    }
    std::string output;
};

TEST_F(debug_data_command, prepares_the_test_data_and_a_second_run_changes_nothing) {
    ASSERT_EQ(debug_data(), 0) << output;
    const std::string first = contents();
    // Three users, the third without a card serial. Measurement 6 of measuree 2 holds 5 samples in
    // 40 bytes, matching that user's count of 1, and the scratch table holds one row.
    EXPECT_EQ(first, "1:test_emp:1:DEB60001:0,2:test_pac:0:DEB60002:1,3:test_cnt:0::0 | 6:2:1:1:5:40 | 1");
    // All three stored passwords must be argon2id hashes rather than plain text.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_users WHERE password LIKE '$argon2id$%'"), "3");
    ASSERT_EQ(debug_data(), 0) << output;
    // The second run must leave every row and count as the first one did.
    EXPECT_EQ(contents(), first);
}

TEST_F(debug_data_command, refuses_a_database_with_other_users_unless_forced) {
    exec(
        "INSERT INTO vg_users(username, password, name, lastname, date_of_birth) VALUES ('anna', 'pw', 'Anna', "
        "'Nowak', '1990-01-01')");
    // A user not made by debug-data makes it stop with code 1 and mention --force. It changes
    // nothing, not even creating the scratch table.
    EXPECT_EQ(debug_data(), 1);
    EXPECT_NE(output.find("--force"), std::string::npos) << output;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_users"), "1");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND "
                     "table_name = 'test'"),
              "0");

    // With --force the existing user keeps id 1, and the test users follow it.
    ASSERT_EQ(debug_data({"--force"}), 0) << output;
    EXPECT_EQ(scalar("SELECT GROUP_CONCAT(username ORDER BY id) FROM vg_users"), "anna,test_emp,test_pac");
    // The measurement's measuree now points at id 3, the test user's shifted id.
    EXPECT_EQ(scalar("SELECT measuree_id FROM vg_measurements WHERE id = 6"), "3");
}

}  // namespace
