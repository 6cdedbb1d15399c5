#include "measuring/operations/measuring_runs.h"

#include <gtest/gtest.h>
#include <hx711/GpioLines.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/main_config.h"
#include "gui/screens.h"
#include "gui/widgets/screen_manager.h"
#include "measuring/scale/custom_hx711.h"
#include "sim/hx711/sim_hx711_registry.h"
#include "tests/support/case_name.h"
#include "tests/support/log_capture.h"
#include "tests/support/session_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr double load_grams = 70000;
constexpr double counts_per_gram = 40;
constexpr int zero_counts = 84530;
// Parts this small keep a continuous run to seconds (at 80 conversions per second).
constexpr int part_samples = 40;

// Little-endian binary64 samples, read without the station's own codec.
std::vector<double> samples_of_blob(const std::string& blob) {
    std::vector<double> out;
    for (std::size_t at = 0; at + 8 <= blob.size(); at += 8) {
        std::uint64_t bits = 0;
        for (std::size_t b = 8; b-- > 0;) bits = (bits << 8) | static_cast<unsigned char>(blob[at + b]);
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        out.push_back(v);
    }
    return out;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double mean(const std::vector<double>& v) {
    double sum = 0;
    for (const double x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

// One stored row of vg_measurements.
struct stored_row {
    long number = 0, part = 0, measuree = 0, measurer = 0, count = 0, length_us = 0;
    double x_median = 0, x_avg = 0, all_median = 0, all_avg = 0;
    std::vector<double> samples;
};

// The nurse and the patient at the station, with the simulated chip under
// 70 kg and screen 2 shown.
class measuring_runs : public nurse_with_patient {
protected:
    void SetUp() override {
        nurse_with_patient::SetUp();
        if (HasFatalFailure()) return;
        main_config& conf = *ws->config;
        conf.gpiochip = "sim";
        conf.rate = 80;
        conf.ref_unit = static_cast<int>(counts_per_gram);
        conf.offset = zero_counts;
        conf.sim.zero_counts = zero_counts;
        conf.sim.counts_per_gram = counts_per_gram;
        conf.sim.noise_counts = 400;  // 10 g: the statistics differ from one another
        conf.sim.load_grams = load_grams;
        ASSERT_EQ(ws->init_hx711_controller(), 0);
        chip = active_sim_hx711();
        mgr->set_selected_screen(2);
    }
    void TearDown() override {
        nurse_with_patient::TearDown();
        chip.reset();
    }

    // Draws frames (which carry out what the worker handed over) until the run has ended.
    void wait_for_run_end(std::chrono::seconds bound = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (ws->hx_measuring || ws->measuring_thread.running()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run did not end";
            frame();
            std::this_thread::sleep_for(10ms);
        }
        frame();
    }
    void frame() {
        host->frame([this] { mgr->render_active_screen(); });
    }
    // Waits (drawing) until `rows` rows are stored.
    void wait_for_rows(int rows) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (stored_count() < rows) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "rows stored: " << stored_count();
            frame();
            std::this_thread::sleep_for(20ms);
        }
    }
    int stored_count() { return std::stoi(scalar("SELECT COUNT(*) FROM vg_measurements")); }
    std::string db_count() {
        return scalar("SELECT measure_count FROM vg_users WHERE id = " + std::to_string(patient_id));
    }

    std::vector<stored_row> rows() {
        std::vector<stored_row> out;
        const std::string sql =
            "SELECT measurement_number, measurement_part, measuree_id, measurer_id, value_count, measuring_length, "
            "x_val_median, x_val_avg, all_val_median, all_val_avg, m_values FROM vg_measurements ORDER BY id";
        EXPECT_EQ(mysql_query(raw, sql.c_str()), 0) << mysql_error(raw);
        MYSQL_RES* res = mysql_store_result(raw);
        while (MYSQL_ROW r = mysql_fetch_row(res)) {
            const unsigned long* len = mysql_fetch_lengths(res);
            stored_row row;
            row.number = std::stol(r[0]);
            row.part = std::stol(r[1]);
            row.measuree = std::stol(r[2]);
            row.measurer = std::stol(r[3]);
            row.count = std::stol(r[4]);
            row.length_us = std::stol(r[5]);
            row.x_median = std::stod(r[6]);
            row.x_avg = std::stod(r[7]);
            row.all_median = std::stod(r[8]);
            row.all_avg = std::stod(r[9]);
            row.samples = samples_of_blob(std::string(r[10], len[10]));
            out.push_back(row);
        }
        mysql_free_result(res);
        return out;
    }
    void refuse_inserts() {
        exec(
            "CREATE TRIGGER refuse_measurements BEFORE INSERT ON vg_measurements FOR EACH ROW "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused for the test'");
    }

    std::shared_ptr<sim_hx711> chip;
};

// ---- starting a run: the checks of the inputs

struct input_case {
    const char* name;
    int mode;
    int samples;
    int seconds;
    int result;
    const char* error;  // description key on the error screen, "" for none
    int samples_after;
    int seconds_after;
};

class measuring_inputs : public measuring_runs, public ::testing::WithParamInterface<input_case> {};

TEST_P(measuring_inputs, are_checked_before_a_run_starts) {
    const input_case& c = GetParam();
    ws->measuring_mode = c.mode;
    ws->samples_in = c.samples;
    ws->timeout_in = c.seconds;
    EXPECT_EQ(hx711_measure(*ws), c.result);
    EXPECT_EQ(error_shown(), c.error);
    EXPECT_EQ(ws->samples_in, c.samples_after);
    EXPECT_EQ(ws->timeout_in, c.seconds_after);
    EXPECT_EQ(ws->hx_measuring.load(), c.result == 0);
    ws->stop_measuring_run(10s);
    wait_for_run_end();
}

INSTANTIATE_TEST_SUITE_P(cases, measuring_inputs,
                         ::testing::Values(input_case{"samples_49", 0, 49, 7, 2, "ERR_S2_SAMPLES_IN_ERR", 50, 1},
                                           input_case{"samples_50", 0, 50, 7, 0, "", 50, 7},
                                           input_case{"samples_5000", 0, 5000, 7, 0, "", 5000, 7},
                                           input_case{"samples_5001", 0, 5001, 7, 2, "ERR_S2_SAMPLES_IN_ERR", 50, 1},
                                           input_case{"seconds_0", 1, 300, 0, 2, "ERR_S2_TIMEOUT_IN_ERR", 50, 1},
                                           input_case{"seconds_1", 1, 300, 1, 0, "", 300, 1},
                                           input_case{"seconds_60", 1, 300, 60, 0, "", 300, 60},
                                           input_case{"seconds_61", 1, 300, 61, 2, "ERR_S2_TIMEOUT_IN_ERR", 50, 1},
                                           input_case{"seconds_ignored_by_count", 0, 100, 0, 0, "", 100, 0},
                                           input_case{"unknown_mode", 2, 49, 0, 3, "ERR_S2_UNKNOWN_DESC", 49, 0}),
                         case_name<input_case>);

TEST_F(measuring_runs, refuse_to_start_without_a_scale_or_a_user) {
    ws->logoff_user();
    EXPECT_EQ(hx711_measure(*ws), 1);
    EXPECT_EQ(error_shown(), "ERR_NO_USER_LOGIN_DESC");
    EXPECT_EQ(hx711_continuous_measure(*ws), 2);
    ws->hx711_controller.reset();
    err_desc.set_label("");
    EXPECT_EQ(hx711_measure(*ws), 5);
    EXPECT_EQ(error_shown(), "ERR_HX_NOT_INIT_DESC");
    EXPECT_EQ(hx711_continuous_measure(*ws), 1);
    EXPECT_FALSE(ws->hx_measuring);
}

// ---- single runs

struct run_case {
    const char* name;
    int mode;
    int samples;
    int seconds;
    long min_count, max_count;    // samples stored
    long min_length, max_length;  // microseconds
};

class single_runs : public measuring_runs, public ::testing::WithParamInterface<run_case> {};

TEST_P(single_runs, store_one_row_with_statistics_of_its_samples) {
    const run_case& c = GetParam();
    ws->measuring_mode = c.mode;
    ws->samples_in = c.samples;
    ws->timeout_in = c.seconds;
    ASSERT_EQ(hx711_measure(*ws), 0);
    wait_for_run_end();
    EXPECT_EQ(error_shown(), "");

    const std::vector<stored_row> stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    const stored_row& row = stored[0];
    EXPECT_EQ(row.number, 1);
    EXPECT_EQ(row.part, 1);
    EXPECT_EQ(row.measuree, static_cast<long>(patient_id));
    EXPECT_EQ(row.measurer, static_cast<long>(nurse_id));
    EXPECT_GE(row.count, c.min_count);
    EXPECT_LE(row.count, c.max_count);
    EXPECT_EQ(row.samples.size(), static_cast<std::size_t>(row.count));
    EXPECT_GE(row.length_us, c.min_length);
    EXPECT_LE(row.length_us, c.max_length);

    // The statistics, recomputed from the stored samples.
    std::vector<double> group_medians, group_means;
    for (std::size_t i = 0; i < row.samples.size(); i += 5) {
        const std::vector<double> group(
            row.samples.begin() + static_cast<std::ptrdiff_t>(i),
            row.samples.begin() + static_cast<std::ptrdiff_t>(std::min(i + 5, row.samples.size())));
        group_medians.push_back(median(group));
        group_means.push_back(mean(group));
    }
    EXPECT_NEAR(row.all_median, median(row.samples), 1e-6);
    EXPECT_NEAR(row.all_avg, mean(row.samples), 1e-6);
    EXPECT_NEAR(row.x_median, median(group_medians), 1e-6);
    EXPECT_NEAR(row.x_avg, mean(group_means), 1e-6);
    EXPECT_NEAR(row.all_median, load_grams, 50);

    // The session follows: count raised once, the header listed, the record shown.
    EXPECT_EQ(db_count(), "1");
    EXPECT_EQ(patient().measure_count, 1u);
    EXPECT_EQ(patient().measurement_headers.size(), 1u);
    const measurement* last = ws->get_userspace()->get_last_hx_measuring();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->value_count, static_cast<std::uint32_t>(row.count));
    EXPECT_FALSE(last->unstored);
    EXPECT_FALSE(last->x_val_median_str.empty());
    EXPECT_EQ(last->measuree_name, "patient1");
    EXPECT_EQ(last->measurer_name, "nurse");
    EXPECT_FALSE(ws->hx_measuring || ws->hx_continuous || ws->hx_stop_requested);
}

INSTANTIATE_TEST_SUITE_P(cases, single_runs,
                         ::testing::Values(
                             // 100 conversions at 80 per second take 1.25 s.
                             run_case{"by_count", 0, 100, 1, 100, 100, 1'100'000, 3'000'000},
                             // A second at 80 per second; a stalled host may lose some, and a
                             // chip reset by a stretched clock pulse a few more while it settles.
                             run_case{"by_time", 1, 50, 1, 40, 82, 950'000, 3'000'000}),
                         case_name<run_case>);

TEST_F(measuring_runs, a_stop_during_a_run_stores_the_samples_so_far) {
    ws->measuring_mode = 1;
    ws->timeout_in = 30;
    ASSERT_EQ(hx711_measure(*ws), 0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (ws->hx711_controller->progress_count() < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const std::size_t seen_before_the_stop = ws->hx711_controller->progress_count();
    ASSERT_GE(seen_before_the_stop, 20u);
    ASSERT_TRUE(ws->stop_measuring_run(10s));
    wait_for_run_end();
    const std::vector<stored_row> stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_GE(stored[0].count, static_cast<long>(seen_before_the_stop));
    EXPECT_LT(stored[0].length_us, 25'000'000);
    EXPECT_EQ(db_count(), "1");
}

TEST_F(measuring_runs, a_stop_before_the_first_sample_leaves_the_station_idle_and_usable) {
    ws->hx711_controller.reset();
    ws->config->rate = 10;  // the first conversion comes a tenth of a second after the start
    ASSERT_EQ(ws->init_hx711_controller(), 0);
    ws->samples_in = 50;
    ASSERT_EQ(hx711_measure(*ws), 0);
    // What the stop key does, before the worker has begun to watch the chip.
    ws->request_measuring_stop();
    wait_for_run_end(10s);
    EXPECT_EQ(error_shown(), "ERR_S2_MEASURING_NO_VALS");
    EXPECT_EQ(stored_count(), 0);
    EXPECT_FALSE(ws->hx_measuring || ws->hx_stop_requested);
    EXPECT_EQ(ws->get_userspace()->get_last_hx_measuring()->value_count, 0u);

    ASSERT_EQ(hx711_measure(*ws), 0);
    ws->stop_measuring_run(10s);
    wait_for_run_end();
}

TEST_F(measuring_runs, a_refused_insert_shows_the_weight_as_not_stored) {
    refuse_inserts();
    log_capture log;
    ASSERT_EQ(hx711_measure(*ws), 0);
    wait_for_run_end();
    EXPECT_EQ(error_shown(), "ERR_S2_NOT_STORED_DESC");
    EXPECT_EQ(log.count("app_workspace.cpp - hx711_measurement: failet to insert measurement to DB."), 1);
    EXPECT_EQ(db_count(), "0");
    EXPECT_EQ(patient().measure_count, 0u);
    EXPECT_TRUE(patient().measurement_headers.empty());
    const measurement* last = ws->get_userspace()->get_last_hx_measuring();
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->unstored);
    EXPECT_EQ(last->value_count, 50u);
    EXPECT_FALSE(last->all_val_median_str.empty());
    EXPECT_FALSE(ws->hx_measuring);
}

// A scale whose sampling fails the way the chip library reports a fault.
class failing_scale : public custom_hx711 {
public:
    using custom_hx711::custom_hx711;
    using custom_hx711::getValues;
    std::vector<::HX711::Value> getValues(std::size_t, std::vector<::HX711::Value>**) override {
        throw std::runtime_error("the chip stopped answering");
    }
    std::vector<::HX711::Value> getSeriesValues(std::size_t, std::vector<::HX711::Value>**, bool) override {
        throw std::runtime_error("the chip stopped answering");
    }
};

TEST_F(measuring_runs, a_scale_fault_inside_a_run_shows_an_error_and_ends_it) {
    sim_hx711_settings settings;
    ws->hx711_controller = std::make_unique<failing_scale>(open_sim_hx711(settings), 1, 0, ::HX711::Rate::HZ_80);
    for (const bool continuous : {false, true}) {
        SCOPED_TRACE(continuous ? "continuous" : "single");
        err_desc.set_label("");
        log_capture log;
        ASSERT_EQ(continuous ? hx711_continuous_measure(*ws, part_samples) : hx711_measure(*ws), 0);
        wait_for_run_end();
        EXPECT_EQ(error_shown(), "ERR_HX_READ_FAILED_DESC");
        EXPECT_EQ(log.count("app_workspace.cpp - hx711_measurement: the measuring run failed: the chip stopped "
                            "answering"),
                  1);
        EXPECT_FALSE(ws->hx_measuring || ws->hx_continuous || ws->hx_stop_requested);
    }
    EXPECT_EQ(stored_count(), 0);
}

// ---- continuous runs

TEST_F(measuring_runs, a_continuous_run_stopped_after_its_second_part_stores_every_part_under_one_number) {
    ASSERT_EQ(hx711_continuous_measure(*ws, part_samples), 0);
    wait_for_rows(2);
    std::this_thread::sleep_for(150ms);  // into the third part
    ASSERT_TRUE(ws->stop_measuring_run(10s));
    wait_for_run_end();

    // A slow host may let the third part fill before the stop lands: then the
    // stop ends a later part. Either way every part but the last is whole.
    const std::vector<stored_row> stored = rows();
    ASSERT_GE(stored.size(), 3u);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stored[i].number, 1);
        EXPECT_EQ(stored[i].part, static_cast<long>(i) + 1);
        EXPECT_EQ(stored[i].measuree, static_cast<long>(patient_id));
        EXPECT_EQ(stored[i].measurer, static_cast<long>(nurse_id));
        if (i + 1 < stored.size()) {
            EXPECT_EQ(stored[i].count, part_samples);
        }
    }
    EXPECT_LE(stored.back().count, part_samples);
    EXPECT_EQ(db_count(), "1");
    EXPECT_EQ(patient().measure_count, 1u);
    const measurement* last = ws->get_userspace()->get_last_hx_measuring();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->measurement_part, stored.size());
    EXPECT_FALSE(ws->hx_measuring || ws->hx_continuous || ws->hx_stop_requested);
}

TEST_F(measuring_runs, a_continuous_run_against_a_refusing_database_ends_after_six_failed_parts) {
    refuse_inserts();
    log_capture log;
    ASSERT_EQ(hx711_continuous_measure(*ws, part_samples), 0);
    wait_for_run_end();
    EXPECT_EQ(log.count("app_workspace.cpp - countinous measuring failed. Reason is because of consecutivemeasuring "
                        "or insert failures. Failed measures: 0 (limit: 5), failed inserts: 6 (limit: 5)"),
              1);
    EXPECT_EQ(log.count("app_workspace.cpp - hx711_continuous_measurement: failed to insert measurement to DB."), 6);
    EXPECT_EQ(stored_count(), 0);
    EXPECT_EQ(db_count(), "0");
    EXPECT_EQ(patient().measure_count, 0u);
    EXPECT_EQ(ws->get_userspace()->get_last_hx_measuring()->value_count, 0u);
}

// Every conversion has its sequence number as its value, and each insert is
// slow: parts must follow each other without a missing number, except where a
// stalled host let the chip overwrite a conversion or reset it (after which the
// driver drops the unsettled ones).
TEST_F(measuring_runs, continuous_parts_follow_each_other_without_a_lost_conversion) {
    ws->hx711_controller.reset();
    ws->config->ref_unit = 1;
    ws->config->offset = 0;
    ASSERT_EQ(ws->init_hx711_controller(), 0);
    chip = active_sim_hx711();
    chip->set_value_source([](std::uint64_t sequence) { return static_cast<std::int32_t>(sequence); });
    exec("CREATE TRIGGER slow_measurements BEFORE INSERT ON vg_measurements FOR EACH ROW SET @slow = SLEEP(0.3)");
    const std::uint64_t lost_by_stalls_before = chip->missed_count() + ws->hx711_controller->discardedCount();

    ASSERT_EQ(hx711_continuous_measure(*ws, part_samples), 0);
    wait_for_rows(3);
    ASSERT_TRUE(ws->stop_measuring_run(10s));
    wait_for_run_end();

    const std::vector<stored_row> stored = rows();
    ASSERT_GE(stored.size(), 3u);
    std::uint64_t gaps = 0;
    for (std::size_t i = 1; i < stored.size(); ++i) {
        ASSERT_FALSE(stored[i].samples.empty());
        const double step = stored[i].samples.front() - stored[i - 1].samples.back();
        gaps += static_cast<std::uint64_t>(std::llround(step)) - 1;
    }
    EXPECT_LE(gaps, chip->missed_count() + ws->hx711_controller->discardedCount() - lost_by_stalls_before);
}

// Nobody is logged in when the parts are processed (the session ended during
// the run): the parts still go to the person the run was started for, under
// one number, and that person's count is raised in the database.
TEST_F(measuring_runs, a_continuous_run_outliving_its_session_stores_its_parts_for_whom_it_began) {
    ASSERT_EQ(hx711_continuous_measure(*ws, part_samples), 0);
    wait_for_rows(1);
    ws->logoff_user();
    wait_for_rows(2);
    ASSERT_TRUE(ws->stop_measuring_run(10s));
    wait_for_run_end();

    const std::vector<stored_row> stored = rows();
    ASSERT_GE(stored.size(), 2u);
    for (const stored_row& row : stored) {
        EXPECT_EQ(row.number, 1);
        EXPECT_EQ(row.measuree, static_cast<long>(patient_id));
        EXPECT_EQ(row.measurer, static_cast<long>(nurse_id));
    }
    EXPECT_EQ(db_count(), "1");
    EXPECT_FALSE(ws->has_user());
    EXPECT_FALSE(ws->hx_measuring);
}

}  // namespace
