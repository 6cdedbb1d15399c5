#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/records/measurement.h"
#include "app/records/user_records.h"
#include "db/db_link.h"
#include "tests/support/db_test_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/own_server.h"

namespace {

// The tests restart the server: a server of this binary's own leaves the
// suite's shared one to the tests running beside.
[[maybe_unused]] const auto* const own_server = ::testing::AddGlobalTestEnvironment(new own_server_environment);

// Restarts the test server on the same port, as a server restart or network
// blink would look to the station.
void restart_server(const test_db_settings& s) {
    const char* source = std::getenv("STATION_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/scripts/private_mariadb.sh";
    ASSERT_EQ(std::system((script + " stop '" + s.state_dir + "' 2>/dev/null").c_str()), 0);
    ASSERT_EQ(std::system((script + " start '" + s.state_dir + "' " + std::to_string(s.port) + " 2>/dev/null").c_str()),
              0);
}

class reconnect : public db_test {};

TEST_F(reconnect, a_lost_connection_is_made_again_once_with_one_warning) {
    ASSERT_EQ(db->is_username_available("anna"), 0);
    mysql_close(raw);
    raw = nullptr;
    restart_server(settings);

    log_capture log;
    EXPECT_EQ(db->is_username_available("anna"), 0);
    int warnings = 0;
    for (const auto& entry : log.entries()) warnings += entry.level == spdlog::level::warn;
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(db->is_username_available("anna"), 0);
}

// The station's status shows the link as its drivers found it: down once
// the server is gone and no host answers, up with the next good query.
TEST_F(reconnect, a_server_that_stays_away_fails_the_query_with_code_1) {
    db_driver_conf conf = station_db_conf(settings);
    conf.link = std::make_shared<db_link>();
    db = std::make_unique<db_driver>(&conf);
    ASSERT_TRUE(db->is_open());
    EXPECT_EQ(conf.link->now(), db_link::state::up);
    mysql_close(raw);
    raw = nullptr;
    const char* source = std::getenv("STATION_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/scripts/private_mariadb.sh";
    ASSERT_EQ(std::system((script + " stop '" + settings.state_dir + "' 2>/dev/null").c_str()), 0);
    const int rv = db->is_username_available("anna");
    const db_link::state while_away = conf.link->now();
    restart_server(settings);
    EXPECT_EQ(rv, 1);
    EXPECT_EQ(while_away, db_link::state::down);
    // The next query after the server is back succeeds again.
    EXPECT_EQ(db->is_username_available("anna"), 0);
    EXPECT_EQ(conf.link->now(), db_link::state::up);
}

// The server runs a write and the answer is lost on the way back (the
// connection dies after the commit): the driver reconnects and runs the write
// again, which must leave the same rows as one run and report success.
class replay : public db_test {
protected:
    void SetUp() override {
        db_test::SetUp();
        user_cont anna = make_user("anna");
        ASSERT_EQ(db->insert_user(&anna, "pw"), 0);
        anna_id = std::stoul(scalar("SELECT id FROM vg_users WHERE username = 'anna'"));
    }
    static tm noon() {
        tm t{};
        t.tm_year = 124;
        t.tm_mday = 17;
        t.tm_hour = 12;
        return t;
    }
    static user_cont make_user(const std::string& username) {
        tm birth{};
        birth.tm_year = 85;
        birth.tm_mday = 17;
        const tm none{};
        return user_cont(0, nullptr, 0, username, "Anna", "Nowak", "", 0, none, none, none, birth);
    }
    // Kills the driver's connection right after the server ran the first
    // statement of `fnc`, and has the driver take that as a lost answer.
    void lose_first_answer_of(const std::string& fnc) {
        db->lose_answer_after_execute = [this, fnc](const char* name) {
            if (losses > 0 || fnc != name) return false;
            ++losses;
            exec("KILL CONNECTION " + std::to_string(mysql_thread_id(db->handle())));
            return true;
        };
    }
    unsigned long anna_id = 0;
    int losses = 0;
};

TEST_F(replay, a_write_whose_answer_was_lost_is_stored_once) {
    struct replay_case {
        const char* fnc;
        std::function<int(db_driver&, unsigned long anna_id)> write;
        const char* check_sql;
        const char* expected;
    } cases[] = {
        {"insert_measurement",
         [](db_driver& db, unsigned long anna) {
             measurement m;
             m.measurement_number = 1;
             m.measuree_id = m.measurer_id = static_cast<std::uint32_t>(anna);
             m.measuring_start = m.measuring_end = noon();
             m.value_length = 8;
             m.values = {70000.5, 70001.0};
             m.value_count = 2;
             return db.insert_measurement(&m);
         },
         // Two rows with one number would make the detail view join them as two parts.
         "SELECT COUNT(*) FROM vg_measurements WHERE measurement_number = 1", "1"},
        {"increment_user_measurement_count",
         [](db_driver& db, unsigned long anna) { return db.increment_user_measurement_count(anna, 1); },
         "SELECT measure_count FROM vg_users WHERE username = 'anna'", "1"},
        {"insert_user",
         [](db_driver& db, unsigned long) {
             user_cont bob = make_user("bob");
             return db.insert_user(&bob, "pw");
         },
         "SELECT COUNT(*) FROM vg_users WHERE username = 'bob'", "1"},
        // The server committed the row and the count; only the answer was lost.
        {"commit_measurement",
         [](db_driver& db, unsigned long anna) {
             measurement m;
             m.measuree_id = m.measurer_id = static_cast<std::uint32_t>(anna);
             m.measuring_start = m.measuring_end = noon();
             m.value_length = 8;
             m.values = {70000.5};
             m.value_count = 1;
             const int rv = db.insert_measurement(&m);
             // The repeat takes the number the lost attempt stored, not the next one.
             return rv == 0 && m.measurement_number == 2 ? 0 : 1;
         },
         "SELECT CONCAT(COUNT(*), ' ', MAX(measurement_number), ' ', "
         "(SELECT measure_count FROM vg_users WHERE username = 'anna')) FROM vg_measurements",
         "2 2 2"},
    };
    for (const replay_case& c : cases) {
        SCOPED_TRACE(c.fnc);
        losses = 0;
        lose_first_answer_of(c.fnc);
        EXPECT_EQ(c.write(*db, anna_id), 0);
        EXPECT_EQ(losses, 1);
        EXPECT_EQ(scalar(c.check_sql), c.expected);
    }
}

}  // namespace
