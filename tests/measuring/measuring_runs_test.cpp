#include "measuring/operations/measuring_runs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/records/measurement.h"
#include "app/workspace/app_workspace.h"
#include "db/outbox/measurement_outbox.h"
#include "gui/widgets/gui_button.h"
#include "measuring/operations/calibration.h"
#include "tests/measuring/measuring_runs_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace measuring_runs_support;
using namespace std::chrono_literals;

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
    long min_count, max_count;  // samples stored
    long min_length;            // microseconds: the chip's pace allows no shorter run
};

class single_runs : public measuring_runs, public ::testing::WithParamInterface<run_case> {};

TEST_P(single_runs, store_one_row_with_statistics_of_its_samples) {
    const run_case& c = GetParam();
    ws->measuring_mode = c.mode;
    ws->samples_in = c.samples;
    ws->timeout_in = c.seconds;
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(hx711_measure(*ws), 0);
    wait_for_run_end();
    const long waited_us = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before).count());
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
    EXPECT_LE(row.length_us, waited_us);  // in microseconds, and within the run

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
                             run_case{"by_count", 0, 100, 1, 100, 100, 1'100'000},
                             // A second at 80 per second; a stalled host loses some, and a chip
                             // reset by a stretched clock pulse a few more while it settles:
                             // how many is up to the host, not the station.
                             run_case{"by_time", 1, 50, 1, 1, 82, 950'000}),
                         case_name<run_case>);

// A run works from the form as it was when it started: what is typed into the
// form while it runs belongs to the next run.
TEST_F(measuring_runs, a_run_keeps_the_form_it_started_with) {
    ws->measuring_mode = 0;
    ws->samples_in = 50;
    ASSERT_EQ(hx711_measure(*ws), 0);
    ws->measuring_mode = 1;
    ws->samples_in = 400;
    ws->timeout_in = 5;
    wait_for_run_end();

    EXPECT_EQ(error_shown(), "");
    const std::vector<stored_row> stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].count, 50);
}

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

// Without an outbox to keep it, a refused measurement is lost, and the
// person is told to write it down.
TEST_F(measuring_runs, a_refused_insert_shows_the_weight_as_not_stored) {
    refuse_inserts();
    log_capture log;
    ASSERT_EQ(hx711_measure(*ws), 0);
    wait_for_run_end();
    EXPECT_EQ(error_shown(), "ERR_S2_NOT_KEPT_DESC");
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

    // Back from the error screen, screen 2 offers the two start buttons again,
    // not the ended run's state.
    mgr->set_selected_screen(2);
    frame();
    int buttons = 0;
    for (const auto& element : mgr->get_shown_elements())
        buttons += dynamic_cast<gui_button*>(element.get()) != nullptr;
    EXPECT_EQ(buttons, 2);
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
    // Into the third part: its sampling call has begun and holds a sample
    // (a loaded host may starve the reader for a while after a part).
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (std::size_t n = 0; n < 1 || n >= static_cast<std::size_t>(part_samples);
         n = ws->hx711_controller->progress_count()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no third part began";
        std::this_thread::sleep_for(1ms);
    }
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
    EXPECT_EQ(error_shown(), "ERR_S2_NOT_KEPT_DESC");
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
    ws->config->min_weight_grams = 0;  // sequence numbers are no weight, but every part must be kept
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

// ---- what is no weight: an empty scale, a load outside the scale's range

enum class step { single_run, continuous_run, tare, calibration };

struct weight_case {
    const char* name;
    step what;
    double grams;        // on the simulated cell
    bool some_at_limit;  // instead: 70 kg with every fifth conversion at the upper limit
    int least_grams;
    const char* error;  // description key on the error screen, "" when the step went through
    std::string line;   // pattern of the line that says why, "" for none
};

class weighing_what : public measuring_runs, public ::testing::WithParamInterface<weight_case> {
protected:
    void TearDown() override {
        // The calibration's results, which the guard leaves.
        ws->tare_value = 0;
        ws->calib_ref_unit = {};
        ws->new_offset = 0;
        ws->new_ref_unit = {};
        ws->ref_mass_label.clear();
        measuring_runs::TearDown();
    }
    bool went_through(step what) {
        switch (what) {
            case step::tare:
                return ws->tare_done;
            case step::calibration:
                return ws->calibration_done;
            default:
                return stored_count() >= 1;
        }
    }
    temp_dir folder;
};

TEST_P(weighing_what, stores_or_applies_only_a_weight_within_the_range) {
    const weight_case& c = GetParam();
    ws->config->min_weight_grams = c.least_grams;
    ws->outbox = std::make_unique<measurement_outbox>(folder.path() + "/outbox.sqlite");
    if (c.some_at_limit)
        chip->set_value_source([](std::uint64_t sequence) {
            return sequence % 5 == 0 ? ::HX711::maxValue : zero_counts + static_cast<std::int32_t>(load_grams * 40);
        });
    else
        chip->set_load_grams(c.grams);
    ws->ref_mass_in = 1000;
    ws->calib_samples_in = 20;
    const std::int32_t tare_before = ws->tare_value = 1234;
    log_capture log;
    switch (c.what) {
        case step::single_run:
            ASSERT_EQ(hx711_measure(*ws), 0);
            break;
        case step::continuous_run:
            ASSERT_EQ(hx711_continuous_measure(*ws, part_samples), 0);
            break;
        case step::tare:
            ASSERT_EQ(hx711_tare(*ws), 0);
            break;
        case step::calibration:
            ASSERT_EQ(hx711_calibrate(*ws), 0);
            break;
    }
    // A continuous run of weights goes on until stopped: stop it once it stored a part.
    if (c.what == step::continuous_run && *c.error == '\0') {
        wait_for_rows(1);
        ws->stop_measuring_run(10s);
    }
    wait_for_run_end();

    EXPECT_EQ(error_shown(), c.error);
    int said_why = 0;
    for (const auto& e : log.entries()) said_why += std::regex_match(e.text, std::regex(c.line));
    EXPECT_EQ(said_why, c.line.empty() ? 0 : 1) << c.line;
    const bool refused = *c.error != '\0';
    EXPECT_EQ(went_through(c.what), !refused);
    if (refused) {
        EXPECT_EQ(stored_count(), 0);
        EXPECT_EQ(ws->outbox->pending(), 0u);
        EXPECT_EQ(db_count(), "0");
        EXPECT_EQ(ws->get_userspace()->get_last_hx_measuring()->value_count, 0u);
        EXPECT_EQ(ws->tare_value, tare_before);
        EXPECT_EQ(ws->new_ref_unit.thousandths, 0);
        // The scale weighs as it did.
        EXPECT_EQ(ws->hx711_controller->getOffset(), zero_counts);
        EXPECT_EQ(ws->hx711_controller->getReferenceUnit(), static_cast<int>(counts_per_gram));
    }
    EXPECT_FALSE(ws->hx_measuring || ws->hx_continuous || ws->hx_stop_requested);
}

const std::string empty_line =
    R"(app_workspace\.cpp - hx711_measurement: median -?\d+\.\d g is below the least weight of 2000 g: nothing on )"
    R"(the scale; not stored\.)";
std::string out_of_range_line(const std::string& count, const std::string& of) {
    return R"(app_workspace\.cpp - hx711_measurement: )" + count + " of " + of +
           R"( samples at the limit of the scale's range: the load is outside it; not stored\.)";
}

INSTANTIATE_TEST_SUITE_P(
    cases, weighing_what,
    ::testing::Values(
        weight_case{"single_run_empty", step::single_run, 0, false, 2000, "ERR_S2_NOTHING_ON_SCALE_DESC", empty_line},
        weight_case{"single_run_below_the_least_weight", step::single_run, 1800, false, 2000,
                    "ERR_S2_NOTHING_ON_SCALE_DESC", empty_line},
        weight_case{"single_run_above_the_least_weight", step::single_run, 2200, false, 2000, "", ""},
        weight_case{"single_run_empty_with_the_check_off", step::single_run, 0, false, 0, "", ""},
        weight_case{"continuous_run_empty", step::continuous_run, 0, false, 2000, "ERR_S2_NOTHING_ON_SCALE_DESC",
                    empty_line},
        weight_case{"continuous_run_of_a_weight", step::continuous_run, 70000, false, 2000, "", ""},
        weight_case{"single_run_over_the_range", step::single_run, 1e6, false, 2000, "ERR_HX_OUT_OF_RANGE_DESC",
                    out_of_range_line("50", "50")},
        weight_case{"single_run_under_the_range", step::single_run, -1e6, false, 2000, "ERR_HX_OUT_OF_RANGE_DESC",
                    out_of_range_line("50", "50")},
        weight_case{"single_run_partly_at_the_limit", step::single_run, 0, true, 2000, "ERR_HX_OUT_OF_RANGE_DESC",
                    out_of_range_line("([1-9]|[1-4]\\d)", "50")},
        weight_case{"continuous_run_over_the_range", step::continuous_run, 1e6, false, 2000, "ERR_HX_OUT_OF_RANGE_DESC",
                    out_of_range_line("40", "40")},
        // Tare and calibration weigh the empty scale and a small mass on purpose.
        weight_case{"tare_empty", step::tare, 0, false, 2000, "", ""},
        weight_case{"calibration_below_the_least_weight", step::calibration, 1000, false, 2000, "", ""},
        weight_case{"tare_over_the_range", step::tare, 1e6, false, 2000, "ERR_HX_OUT_OF_RANGE_DESC",
                    R"(app_workspace\.cpp - HX711 taring: 20 of 20 samples at the limit of the scale's range; )"
                    R"(nothing changed\.)"},
        weight_case{"calibration_under_the_range", step::calibration, -1e6, false, 2000, "ERR_HX_OUT_OF_RANGE_DESC",
                    R"(app_workspace\.cpp - HX711 calibration: 20 of 20 samples at the limit of the scale's )"
                    R"(range; nothing changed\.)"}),
    case_name<weight_case>);

// A person who steps off during a continuous run ends it as the stop key
// does: the parts weighed are kept, the empty one is not, and no error.
TEST_F(measuring_runs, a_continuous_run_ends_when_the_person_steps_off) {
    ASSERT_EQ(hx711_continuous_measure(*ws, part_samples), 0);
    wait_for_rows(1);
    chip->set_load_grams(0);
    wait_for_run_end();
    EXPECT_EQ(error_shown(), "");
    const std::vector<stored_row> stored = rows();
    ASSERT_GE(stored.size(), 1u);
    EXPECT_NEAR(stored.front().all_median, load_grams, 50);
    // A part the step fell into may have weighed partly; none weighed nothing.
    for (const stored_row& row : stored) EXPECT_GE(row.all_median, 2000);
    EXPECT_EQ(db_count(), "1");
    EXPECT_EQ(ws->get_userspace()->get_last_hx_measuring()->measurement_part, stored.size());
}

}  // namespace
