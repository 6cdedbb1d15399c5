#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "tests/e2e/station_at_the_desk.h"
#include "tests/support/case_name.h"

namespace {

using namespace e2e;

// The station at the desk with a nurse logged in by card, a patient named by
// card and screen 2 shown, with 70 kg on the scale.
class weighing_at_the_desk : public station_at_the_desk {
protected:
    void SetUp() override {
        station_at_the_desk::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_station());
        ASSERT_NO_FATAL_FAILURE(name_patient_at_screen_2(70000));
    }

    int stored_rows() { return std::stoi(scalar("SELECT COUNT(*) FROM vg_measurements")); }
    void wait_for_rows(int rows) {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (stored_rows() < rows && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
        ASSERT_GE(stored_rows(), rows) << station->output();
    }
};

TEST_F(weighing_at_the_desk, a_run_started_from_the_keypad_shows_and_stores_the_weight) {
    EXPECT_NE(text().find("No result yet."), std::string::npos);
    press_button("Start measurement");
    wait_for_rows(1);
    ASSERT_TRUE(reached({{"measuring", "0"}}));

    // The last result shows the median of the 50 samples of the default run.
    std::smatch median;
    std::string shown;
    for (int i = 0; i < 50; ++i) {
        shown = text();
        if (std::regex_search(shown, median, std::regex(R"(Median: \| ([0-9.]+) g)"))) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(median.size(), 2u) << shown;
    EXPECT_NEAR(std::stod(median[1]), 70000, 50) << shown;
    EXPECT_EQ(scalar("SELECT CONCAT(value_count, ' ', measurement_number, ' ', measurement_part) FROM vg_measurements"),
              "50 1 1");
    EXPECT_EQ(scalar("SELECT measure_count FROM vg_users WHERE username = 'patient1'"), "1");
    EXPECT_NEAR(std::stod(scalar("SELECT all_val_median FROM vg_measurements")), 70000, 50);

    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
}

// Two weighings, then the older one looked up from the list with the keypad,
// and its median read in kilograms.
TEST_F(weighing_at_the_desk, an_older_measurement_is_found_in_the_list_and_read_in_kilograms) {
    press_button("Start measurement");
    wait_for_rows(1);
    ASSERT_TRUE(reached({{"measuring", "0"}}));
    send_ok("load 72000");
    press_button("Start measurement");
    wait_for_rows(2);
    ASSERT_TRUE(reached({{"measuring", "0"}}));

    press("3");
    ASSERT_TRUE(reached({{"screen", "3"}}));
    const std::string list = text();
    const auto newer = list.find("2 - "), older = list.find("1 - ");
    ASSERT_NE(newer, std::string::npos) << list;
    ASSERT_NE(older, std::string::npos) << list;
    EXPECT_LT(newer, older) << "newest first: " << list;
    press_button_starting("1 - ");
    ASSERT_TRUE(reached({{"screen", "4"}}));
    const std::string detail = text();
    EXPECT_NE(detail.find("Measurement no.: | 1 |"), std::string::npos) << detail;
    std::smatch median;
    ASSERT_TRUE(std::regex_search(detail, median, std::regex(R"(All samples.*?Median: \| ([0-9.]+) g)"))) << detail;
    EXPECT_NEAR(std::stod(median[1]), 70000, 50) << detail;

    // The unit combo holds the focus first: open it, move to kilograms, choose.
    press_button("g");
    press("D");
    press("#");
    std::string in_kg;
    for (int i = 0; i < 50 && !std::regex_search(in_kg, median, std::regex(R"(All samples.*?Median: \| ([0-9.]+) kg)"));
         ++i) {
        std::this_thread::sleep_for(100ms);
        in_kg = text();
    }
    ASSERT_EQ(median.size(), 2u) << in_kg;
    EXPECT_NEAR(std::stod(median[1]), 70.0, 0.05) << in_kg;

    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
}

// Pixels of the status bar's warning colour in the bar's second line.
int warning_pixels(const picture& shot) { return shot.count(204, 0, 0, 0, 14, 480, 36); }

// With nothing on the scale a run weighs nothing: the error screen says so,
// and nothing is stored.
TEST_F(weighing_at_the_desk, a_run_on_an_empty_scale_says_so_and_stores_nothing) {
    // A scale that started with its calibration file read has no warning.
    EXPECT_TRUE(reached({{"scale", "ok"}}));
    EXPECT_EQ(text().find("Scale not"), std::string::npos) << text();
    EXPECT_EQ(warning_pixels(screenshot("healthy")), 0);

    send_ok("load 0");
    press_button("Start measurement");
    ASSERT_TRUE(reached({{"screen", "0"}, {"measuring", "0"}}));
    const std::string shown = text();
    EXPECT_NE(shown.find("Nothing on the scale"), std::string::npos) << shown;
    EXPECT_EQ(stored_rows(), 0);
    EXPECT_EQ(scalar("SELECT measure_count FROM vg_users WHERE username = 'patient1'"), "0");

    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
}

// The hash key ends a continuous run, whose parts are stored; quitting during
// a run stops it and stores what it has before the program ends.
TEST_F(weighing_at_the_desk, the_hash_key_and_quitting_end_a_continuous_run_without_losing_it) {
    press_button("Start continuous measurement");
    ASSERT_TRUE(reached({{"measuring", "1"}}));
    std::this_thread::sleep_for(1500ms);
    EXPECT_NE(text().find("Measuring, keep still..."), std::string::npos) << text();
    press("#");
    ASSERT_TRUE(reached({{"measuring", "0"}}));
    wait_for_rows(1);
    EXPECT_EQ(scalar("SELECT CONCAT(measurement_number, ' ', measurement_part) FROM vg_measurements"), "1 1");
    EXPECT_EQ(scalar("SELECT measure_count FROM vg_users WHERE username = 'patient1'"), "1");

    press_button("Start continuous measurement");
    ASSERT_TRUE(reached({{"measuring", "1"}}));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
    EXPECT_EQ(stored_rows(), 2);
    EXPECT_EQ(scalar("SELECT MAX(measurement_number) FROM vg_measurements"), "2");
    EXPECT_EQ(scalar("SELECT measure_count FROM vg_users WHERE username = 'patient1'"), "2");
}

// ---- the scale's health, on the status bar and in `status` from the start

struct health_case {
    const char* name;
    const char* scale;  // status field
    const char* words;  // the warning on the status bar
};

class scale_health_at_start : public station_at_the_desk, public ::testing::WithParamInterface<health_case> {
protected:
    void break_the_scale(const std::string& scale) {
        if (scale == "absent") {
            // No GPIO chip where the configuration says: the scale does not start.
            const std::string path = dir.path() + "/app_config.conf";
            const std::string conf = read_file(path);
            ASSERT_NE(conf.find("gpiochip = sim"), std::string::npos);
            std::ofstream(path) << std::regex_replace(conf, std::regex("gpiochip = sim"),
                                                      "gpiochip = " + dir.path() + "/no-gpiochip");
        } else {
            std::remove((dir.path() + "/calibration.conf").c_str());
        }
    }
};

TEST_P(scale_health_at_start, is_shown_on_the_status_bar_and_told_in_status) {
    const health_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(break_the_scale(c.scale));
    ASSERT_NO_FATAL_FAILURE(start_station());
    EXPECT_TRUE(reached({{"screen", "1"}, {"scale", c.scale}}));
    EXPECT_EQ(text().rfind(std::string(c.words) + " | ", 0), 0u) << text();
    EXPECT_GT(warning_pixels(screenshot("warning")), 20);

    // Still so after a login: the warning stays until the scale is mended.
    send_ok("tap 1A2B3C4D");
    ASSERT_TRUE(reached({{"user", "nurse"}, {"scale", c.scale}}));
    EXPECT_NE(text().find(c.words), std::string::npos) << text();

    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
}

INSTANTIATE_TEST_SUITE_P(cases, scale_health_at_start,
                         ::testing::Values(health_case{"no_scale", "absent", "Scale not connected"},
                                           health_case{"no_calibration_file", "uncalibrated", "Scale not calibrated"}),
                         case_name<health_case>);

}  // namespace
