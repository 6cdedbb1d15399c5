/*
 * Fixture for the measuring run tests: nurse_with_patient logs in a nurse and a patient, SetUp
 * points the configuration at a simulated chip at 80 conversions per second with a set zero, gain,
 * noise and 70 kg load, starts the scale controller and shows screen 2. The helpers draw GUI
 * frames until a run ends or enough rows are stored, and read vg_measurements through the raw
 * MySQL client, decoding the sample blob independently so tests can recompute the stored
 * statistics. refuse_inserts makes every insert into that table fail.
 */
#pragma once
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

#include "app/config/main_config.h"
#include "app/records/measurement.h"
#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "gui/screens.h"
#include "gui/widgets/screen_manager.h"
#include "measuring/scale/custom_hx711.h"
#include "sim/hx711/sim_hx711_registry.h"
#include "tests/support/case_name.h"
#include "tests/support/log_capture.h"
#include "tests/support/session_fixture.h"

// The nurse and the patient at the station with the simulated chip under a
// set load, and what the measuring run tests read back from the database.
namespace measuring_runs_support {

using namespace std::chrono_literals;

// At 40 counts per gram, 70000 g sits 2800000 counts above the zero reading of 84530.
constexpr double load_grams = 70000;
constexpr double counts_per_gram = 40;
constexpr int zero_counts = 84530;
// Parts this small keep a continuous run to seconds (at 80 conversions per second).
constexpr int part_samples = 40;

// Little-endian binary64 samples, read without the station's own codec.
inline std::vector<double> samples_of_blob(const std::string& blob) {
    // Only whole 8-byte groups are read; a trailing partial group is ignored.
    std::vector<double> out;
    for (std::size_t at = 0; at + 8 <= blob.size(); at += 8) {
        std::uint64_t bits = 0;
        // Bytes are taken from the highest index down, so byte 0 ends up least significant.
        for (std::size_t b = 8; b-- > 0;) bits = (bits << 8) | static_cast<unsigned char>(blob[at + b]);
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        out.push_back(v);
    }
    return out;
}

// Takes its argument by value, so sorting does not reorder the caller's samples; an even count
// averages the two middle values.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double mean(const std::vector<double>& v) {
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
        // Stops if the base fixture failed, so the workspace is not configured half set up.
        if (HasFatalFailure()) return;
        main_config& conf = *ws->config;
        conf.gpiochip = "sim";
        conf.rate = 80;
        conf.ref_unit = static_cast<int>(counts_per_gram);
        // ref_unit and offset match the simulated gain and zero, so readings come out in grams.
        conf.offset = zero_counts;
        conf.sim.zero_counts = zero_counts;
        conf.sim.counts_per_gram = counts_per_gram;
        conf.sim.noise_counts = 400;  // 10 g: the statistics differ from one another
        conf.sim.load_grams = load_grams;
        ASSERT_EQ(ws->init_hx711_controller(), 0);
        // Fetched after init, since the controller's initialization is what opens the simulated
        // chip.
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
        // Waits on both the flag and the worker thread, so a run whose flag has cleared but whose
        // thread is still winding down is not taken as ended.
        while (ws->hx_measuring || ws->measuring_thread.running()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run did not end";
            frame();
            std::this_thread::sleep_for(10ms);
        }
        // One more frame carries out whatever the worker handed over last.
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
            // Uses the fetched length, since the blob can hold zero bytes that would cut a C
            // string short.
            row.samples = samples_of_blob(std::string(r[10], len[10]));
            out.push_back(row);
        }
        mysql_free_result(res);
        return out;
    }
    void refuse_inserts() {
        // Every insert into vg_measurements then fails with SQLSTATE 45000, so tests can exercise
        // the store-failure paths.
        exec(
            "CREATE TRIGGER refuse_measurements BEFORE INSERT ON vg_measurements FOR EACH ROW "
            "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused for the test'");
    }

    // The simulated chip behind the controller, kept so tests can change its load or value source.
    std::shared_ptr<sim_hx711> chip;
};

}  // namespace measuring_runs_support
