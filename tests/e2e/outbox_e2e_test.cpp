#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/e2e/server_control.h"
#include "tests/e2e/station_at_the_desk.h"
#include "tests/support/own_server.h"

namespace {

using namespace e2e;

[[maybe_unused]] const auto* const own_server = ::testing::AddGlobalTestEnvironment(new own_server_environment);

// The station at the desk while its database server dies and comes back: the
// test binary's own private server, killed by the pid it was started with and
// started again on the same port over the same data.
class database_outage : public station_at_the_desk {
protected:
    void SetUp() override {
        station_at_the_desk::SetUp();
        if (HasFatalFailure()) return;
        server = std::make_unique<server_control>(settings);
    }
    void TearDown() override {
        // The next test needs the server, whatever happened here.
        if (server && !server->running()) start_server();
        server.reset();
        station_at_the_desk::TearDown();
    }

    void kill_server() {
        ASSERT_NO_FATAL_FAILURE(server->kill());
        mysql_close(raw);
        raw = nullptr;
        db.reset();
    }
    void start_server() {
        ASSERT_NO_FATAL_FAILURE(server->start());
        ASSERT_NO_FATAL_FAILURE(server->reconnect(raw));
        db = connect_driver();
    }

    // A nurse by card, a patient by card, screen 2 and 70 kg on the scale.
    void log_in_and_weigh_patient() {
        send_ok("tap 1A2B3C4D");
        ASSERT_TRUE(reached({{"user", "nurse"}}));
        send_ok("tap 2A3B4C5D");
        ASSERT_TRUE(reached({{"subuser", "patient1"}}));
        to_screen_2();
        send_ok("load 70000");
    }
    void to_screen_2() {
        press("2");
        ASSERT_TRUE(reached({{"screen", "2"}}));
    }
    // A single run of the default 50 samples, with the server killed while it samples.
    void single_run(bool kill_during_run) {
        // The focus may be below, on the continuous run's button.
        for (int i = 0; i < 4 && text().find("[Start measurement]") == std::string::npos; ++i) press("A");
        const std::size_t runs_before = runs_started();
        press_button("Start measurement");
        ASSERT_NO_FATAL_FAILURE(wait_for_run_start(runs_before));
        if (kill_during_run) {
            ASSERT_NO_FATAL_FAILURE(kill_server());
        }
        ASSERT_TRUE(reached({{"measuring", "0"}}));
    }
    // A continuous run stopped with the hash key in its first part.
    void continuous_run(bool kill_during_run) {
        press_button("Start continuous measurement");
        ASSERT_TRUE(reached({{"measuring", "1"}}));
        std::this_thread::sleep_for(1s);
        if (kill_during_run) {
            ASSERT_NO_FATAL_FAILURE(kill_server());
        }
        std::this_thread::sleep_for(500ms);
        press("#");
        ASSERT_TRUE(reached({{"measuring", "0"}}));
    }
    // The error screen tells the person the measurement is kept; back to screen 2.
    void told_it_is_kept() {
        EXPECT_TRUE(reached({{"screen", "0"}}));
        EXPECT_NE(text().find("It is kept on this station"), std::string::npos) << text();
        to_screen_2();
    }

    // Each measurement once, with its parts: "number part count" per row.
    std::string stored_rows() {
        return scalar(
            "SELECT GROUP_CONCAT(CONCAT(measurement_number, ' ', measurement_part, ' ', value_count > 0) ORDER BY id "
            "SEPARATOR ', ') FROM vg_measurements");
    }
    std::string patient_count() { return scalar("SELECT measure_count FROM vg_users WHERE username = 'patient1'"); }

    std::unique_ptr<server_control> server;
};

TEST_F(database_outage, measurements_taken_while_the_server_is_killed_are_stored_once_it_is_back) {
    ASSERT_NO_FATAL_FAILURE(start_station());
    ASSERT_NO_FATAL_FAILURE(log_in_and_weigh_patient());

    ASSERT_NO_FATAL_FAILURE(single_run(true));
    // The store found the server gone: the status says the link is down.
    EXPECT_TRUE(reached({{"pending", "1"}, {"db", "down"}}));
    ASSERT_NO_FATAL_FAILURE(told_it_is_kept());
    ASSERT_NO_FATAL_FAILURE(start_server());
    EXPECT_TRUE(reached({{"pending", "0"}, {"db", "up"}}));
    EXPECT_EQ(stored_rows(), "1 1 1");
    EXPECT_EQ(patient_count(), "1");

    ASSERT_NO_FATAL_FAILURE(continuous_run(true));
    EXPECT_TRUE(reached({{"pending", "1"}}));
    ASSERT_NO_FATAL_FAILURE(told_it_is_kept());
    // A run taken while the first still waits queues behind it.
    ASSERT_NO_FATAL_FAILURE(single_run(false));
    EXPECT_TRUE(reached({{"pending", "2"}}));
    ASSERT_NO_FATAL_FAILURE(told_it_is_kept());
    ASSERT_NO_FATAL_FAILURE(start_server());
    EXPECT_TRUE(reached({{"pending", "0"}}));

    EXPECT_EQ(stored_rows(), "1 1 1, 2 1 1, 3 1 1");
    EXPECT_EQ(patient_count(), "3");
    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
}

// The server stays away longer than the runs, and the station is closed and
// started again before it returns: a station cannot start without its
// database, but nothing it kept is lost, and the next start stores it. Told
// to wait for its database, the station starts anyway, says it waits, and
// comes up (storing what it kept) once the server is back.
TEST_F(database_outage, measurements_kept_across_a_restart_of_the_station_are_stored_by_the_next_start) {
    ASSERT_NO_FATAL_FAILURE(start_station());
    ASSERT_NO_FATAL_FAILURE(log_in_and_weigh_patient());
    ASSERT_NO_FATAL_FAILURE(kill_server());
    ASSERT_NO_FATAL_FAILURE(single_run(false));
    ASSERT_NO_FATAL_FAILURE(told_it_is_kept());
    ASSERT_NO_FATAL_FAILURE(continuous_run(false));
    EXPECT_TRUE(reached({{"pending", "2"}}));
    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();

    station = std::make_unique<child_process>(
        STATION_BINARY, std::vector<std::string>{"-c", "app_config.conf"}, dir.path(),
        std::map<std::string, std::string>{{"SDL_VIDEODRIVER", "offscreen"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    EXPECT_EQ(station->wait_exit(60s), 1) << station->output();
    EXPECT_NE(station->output().find("Failed to open DB connection"), std::string::npos) << station->output();

    write_config(dir.path(), "wait_at_start = yes\n");
    ASSERT_NO_FATAL_FAILURE(start_station());
    EXPECT_TRUE(reached({{"db", "waiting"}, {"screen", "0"}, {"pending", "2"}}));
    EXPECT_NE(text().find("Waiting for the database"), std::string::npos) << text();

    ASSERT_NO_FATAL_FAILURE(start_server());
    EXPECT_TRUE(reached({{"db", "up"}, {"screen", "1"}, {"pending", "0"}}));
    EXPECT_EQ(stored_rows(), "1 1 1, 2 1 1");
    EXPECT_EQ(patient_count(), "2");
    // The station it came up as works: a nurse logs in by card.
    send_ok("tap 1A2B3C4D");
    EXPECT_TRUE(reached({{"user", "nurse"}}));
    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
}

}  // namespace
