#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "tests/e2e/station_at_the_desk.h"
#include "tests/support/case_name.h"
#include "tests/support/own_server.h"

namespace {

using namespace e2e;

[[maybe_unused]] const auto* const server = ::testing::AddGlobalTestEnvironment(new own_server_environment);

// Stations on the binary's own server, which these tests lock and refuse
// writes on: a nurse by card, a patient by card, screen 2, a load.
class storing : public station_at_the_desk {
protected:
    // Starts a single run of the default 50 samples from screen 2.
    void start_run() {
        // After a run the focus may sit below, on the continuous run's button.
        for (int i = 0; i < 4 && text().find("[Start measurement]") == std::string::npos; ++i) press("A");
        const std::size_t runs_before = runs_started();
        press_button("Start measurement");
        ASSERT_NO_FATAL_FAILURE(wait_for_run_start(runs_before));
    }
    void weigh() {
        ASSERT_NO_FATAL_FAILURE(start_run());
        ASSERT_TRUE(reached({{"measuring", "0"}}));
    }
    // The error screen says the measurement is kept; back to screen 2.
    void told_it_is_kept() {
        ASSERT_TRUE(reached({{"screen", "0"}}));
        EXPECT_NE(text().find("It is kept on this station"), std::string::npos) << text();
        press("2");
        ASSERT_TRUE(reached({{"screen", "2"}}));
    }
    void quit() {
        EXPECT_EQ(ctl->send("quit"), "ok");
        EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
    }

    // "number:median kg" of each stored weighing of the patient, by number.
    std::string weighings() {
        return scalar(
            "SELECT GROUP_CONCAT(CONCAT(measurement_number, ':', ROUND(all_val_median / 1000)) ORDER BY "
            "measurement_number) FROM vg_measurements m JOIN vg_users u ON u.id = m.measuree_id WHERE u.username = "
            "'patient1'");
    }
    std::string patient_count() { return scalar("SELECT measure_count FROM vg_users WHERE username = 'patient1'"); }
};

// Two stations name the same patient, then weigh in turn: the database gives
// every weighing a number of its own, whatever each station last saw.
TEST_F(storing, two_stations_weighing_one_person_give_each_weighing_its_own_number) {
    ASSERT_NO_FATAL_FAILURE(start_station());
    ASSERT_NO_FATAL_FAILURE(name_patient_at_screen_2(70000));
    other_desk second;
    write_config(second.dir.path());
    switch_to(second);
    ASSERT_NO_FATAL_FAILURE(start_station());
    ASSERT_NO_FATAL_FAILURE(name_patient_at_screen_2(75000));
    switch_to(second);

    for (int turn = 0; turn < 4; ++turn) {
        SCOPED_TRACE(turn);
        if (turn % 2 == 1) switch_to(second);
        ASSERT_NO_FATAL_FAILURE(weigh());
        ASSERT_TRUE(reached({{"pending", "0"}}));
        if (turn % 2 == 1) switch_to(second);
    }
    EXPECT_EQ(weighings(), "1:70,2:75,3:70,4:75");
    EXPECT_EQ(patient_count(), "4");
    quit();
    switch_to(second);
    quit();
    switch_to(second);
}

// A backup's FLUSH TABLES WITH READ LOCK holds every write. The run waits
// no longer than the query timeout, ends as kept, and the retry stores it
// once the lock goes; killed while it waits, the next start stores it.
struct read_lock_case {
    const char* name;
    bool kill_while_waiting;
};

class under_a_read_lock : public storing, public ::testing::WithParamInterface<read_lock_case> {};

TEST_P(under_a_read_lock, a_run_is_kept_and_stored_once_after_the_lock_goes) {
    write_config(dir.path(), "query_timeout = 3\n");
    ASSERT_NO_FATAL_FAILURE(start_station());
    ASSERT_NO_FATAL_FAILURE(name_patient_at_screen_2(70000));
    exec("FLUSH TABLES WITH READ LOCK");
    ASSERT_NO_FATAL_FAILURE(start_run());
    if (GetParam().kill_while_waiting) {
        // Sampling 50 at 80 a second takes under a second; then the insert waits.
        std::this_thread::sleep_for(1500ms);
        ASSERT_EQ(parse_status(ctl->send("status"))["measuring"], "1");
        station->send_signal(SIGKILL);
        station->wait_exit(30s);
    } else {
        ASSERT_TRUE(reached({{"measuring", "0"}, {"pending", "1"}}));
        ASSERT_NO_FATAL_FAILURE(told_it_is_kept());
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_measurements"), "0");
    }
    exec("UNLOCK TABLES");
    if (GetParam().kill_while_waiting) {
        ASSERT_NO_FATAL_FAILURE(start_station());
    }
    ASSERT_TRUE(reached({{"pending", "0"}}));
    EXPECT_EQ(weighings(), "1:70");
    EXPECT_EQ(patient_count(), "1");
    quit();
}

INSTANTIATE_TEST_SUITE_P(cases, under_a_read_lock,
                         ::testing::Values(read_lock_case{"ends_as_kept", false},
                                           read_lock_case{"station_killed_while_it_waits", true}),
                         case_name<read_lock_case>);

// A weighing the server refuses for good (here a trigger) is held after a
// few attempts; the ones behind it are stored. station-db lists it, and
// once the cause is gone, puts it back for the running station to store.
TEST_F(storing, a_weighing_the_server_refuses_is_held_and_stored_once_released) {
    exec(
        "CREATE TRIGGER refuse_heavy BEFORE INSERT ON vg_measurements FOR EACH ROW "
        "IF NEW.all_val_median > 80000 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'over the ward limit'; END IF");
    ASSERT_NO_FATAL_FAILURE(start_station());
    ASSERT_NO_FATAL_FAILURE(name_patient_at_screen_2(90000));
    ASSERT_NO_FATAL_FAILURE(weigh());
    ASSERT_NO_FATAL_FAILURE(told_it_is_kept());
    send_ok("load 70000");
    ASSERT_NO_FATAL_FAILURE(weigh());
    ASSERT_TRUE(reached({{"held", "1"}, {"pending", "0"}}));
    EXPECT_EQ(weighings(), "1:70");

    child_process list(STATION_DB_BINARY, {"-c", "app_config.conf", "outbox", "list"}, dir.path());
    ASSERT_EQ(list.wait_exit(60s), 0) << list.output();
    EXPECT_NE(list.output().find("held"), std::string::npos) << list.output();
    EXPECT_NE(list.output().find("over the ward limit"), std::string::npos) << list.output();
    EXPECT_NE(list.output().find("patient1"), std::string::npos) << list.output();

    exec("DROP TRIGGER refuse_heavy");
    child_process retry(STATION_DB_BINARY, {"-c", "app_config.conf", "outbox", "retry"}, dir.path());
    ASSERT_EQ(retry.wait_exit(60s), 0) << retry.output();
    ASSERT_TRUE(reached({{"held", "0"}, {"pending", "0"}}));
    EXPECT_EQ(weighings(), "1:70,2:90");
    EXPECT_EQ(patient_count(), "2");
    quit();
}

// An outbox that cannot be opened is on the status bar and in status; the
// measurements go straight to the database, and one it refuses is lost,
// which the person is told.
TEST_F(storing, without_an_outbox_the_station_says_so_and_stores_straight_to_the_database) {
    std::ofstream(dir.path() + "/not-a-folder") << "x";
    std::string conf = config(dir.path());
    conf.insert(conf.find("[general]\n") + 10, "outbox_path = " + dir.path() + "/not-a-folder/outbox.sqlite\n");
    std::ofstream(dir.path() + "/app_config.conf") << conf;
    ASSERT_NO_FATAL_FAILURE(start_station());
    ASSERT_TRUE(reached({{"outbox", "down"}}));
    // A red square left of the screen number in the status bar.
    EXPECT_GT(screenshot("no-outbox").count(255, 0, 0, 200, 0, 320, 30), 50);

    ASSERT_NO_FATAL_FAILURE(name_patient_at_screen_2(70000));
    ASSERT_NO_FATAL_FAILURE(weigh());
    EXPECT_EQ(weighings(), "1:70");

    exec(
        "CREATE TRIGGER refuse_all BEFORE INSERT ON vg_measurements FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'");
    ASSERT_NO_FATAL_FAILURE(weigh());
    ASSERT_TRUE(reached({{"screen", "0"}}));
    EXPECT_NE(text().find("please write it down"), std::string::npos) << text();
    quit();
}

}  // namespace
