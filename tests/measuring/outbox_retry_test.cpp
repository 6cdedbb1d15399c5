#include "measuring/operations/outbox_retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/records/measurement.h"
#include "app/workspace/app_workspace.h"
#include "db/outbox/measurement_outbox.h"
#include "measuring/operations/measuring_runs.h"
#include "tests/measuring/measuring_runs_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_db.h"

namespace {

using namespace measuring_runs_support;
using namespace std::chrono_literals;

// The measuring runs with an outbox in a scratch folder, and a retry that
// connects to the test database as the station does, from the configuration.
class outbox_runs : public measuring_runs {
protected:
    void SetUp() override {
        measuring_runs::SetUp();
        if (HasFatalFailure()) return;
        ws->config->db = station_db_conf(settings);
        ws->outbox = std::make_unique<measurement_outbox>(folder.path() + "/outbox.sqlite");
    }
    void TearDown() override {
        retry.reset();
        measuring_runs::TearDown();
    }

    std::size_t pending() const { return ws->outbox->pending(); }
    void start_retry() { retry = std::make_unique<outbox_retry>(*ws, 20ms, 100ms); }
    // Draws frames (which carry out what the retry hands over) until the outbox is empty.
    void wait_for_empty_outbox() {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (pending() > 0) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "still waiting: " << pending();
            frame();
            std::this_thread::sleep_for(20ms);
        }
        // The retry hands the reloaded headers over after its batch.
        for (int i = 0; i < 50 && patient().measurement_headers.empty(); ++i) {
            std::this_thread::sleep_for(20ms);
            frame();
        }
    }
    const measurement* last() const { return ws->get_userspace()->get_last_hx_measuring(); }

    temp_dir folder;
    std::unique_ptr<outbox_retry> retry;
};

struct refused_run_case {
    const char* name;
    bool continuous;
    long parts;  // a continuous run against a refusing database ends after six
};

class refused_runs : public outbox_runs, public ::testing::WithParamInterface<refused_run_case> {};

TEST_P(refused_runs, are_kept_and_stored_once_the_database_takes_them) {
    const refused_run_case& c = GetParam();
    refuse_inserts();
    ASSERT_EQ(c.continuous ? hx711_continuous_measure(*ws, part_samples) : hx711_measure(*ws), 0);
    wait_for_run_end();

    EXPECT_EQ(error_shown(), "ERR_S2_NOT_STORED_DESC");
    EXPECT_EQ(pending(), static_cast<std::size_t>(c.parts));
    EXPECT_EQ(stored_count(), 0);
    ASSERT_NE(last(), nullptr);
    EXPECT_TRUE(last()->unstored);
    // The number is taken: the next run must not share it.
    EXPECT_EQ(patient().measure_count, 1u);

    exec("DROP TRIGGER refuse_measurements");
    start_retry();
    wait_for_empty_outbox();

    const std::vector<stored_row> stored = rows();
    ASSERT_EQ(static_cast<long>(stored.size()), c.parts);
    for (std::size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stored[i].number, 1);
        EXPECT_EQ(stored[i].part, static_cast<long>(i) + 1);
        EXPECT_EQ(stored[i].measuree, static_cast<long>(patient_id));
        EXPECT_EQ(stored[i].measurer, static_cast<long>(nurse_id));
        EXPECT_EQ(stored[i].count, c.continuous ? part_samples : 50);
        EXPECT_DOUBLE_EQ(stored[i].all_median, median(stored[i].samples));
    }
    EXPECT_EQ(db_count(), "1");
    EXPECT_EQ(patient().measure_count, 1u);
    EXPECT_EQ(patient().measurement_headers.size(), 1u);
    EXPECT_FALSE(last()->unstored);
}

INSTANTIATE_TEST_SUITE_P(runs, refused_runs,
                         ::testing::Values(refused_run_case{"single", false, 1},
                                           refused_run_case{"continuous", true, 6}),
                         case_name<refused_run_case>);

// Once one measurement waits, later ones queue behind it even when the
// database would take them: the retry stores them in the order taken.
TEST_F(outbox_runs, runs_taken_while_others_wait_are_stored_after_them_in_order) {
    refuse_inserts();
    ASSERT_EQ(hx711_measure(*ws), 0);
    wait_for_run_end();
    exec("DROP TRIGGER refuse_measurements");
    chip->set_load_grams(71000);
    ASSERT_EQ(hx711_measure(*ws), 0);
    wait_for_run_end();
    EXPECT_EQ(pending(), 2u);
    EXPECT_EQ(stored_count(), 0);

    start_retry();
    wait_for_empty_outbox();
    const std::vector<stored_row> stored = rows();  // in insert order
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].number, 1);
    EXPECT_NEAR(stored[0].all_median, load_grams, 100);
    EXPECT_EQ(stored[1].number, 2);
    EXPECT_NEAR(stored[1].all_median, 71000, 100);
    EXPECT_EQ(db_count(), "2");
    EXPECT_EQ(patient().measure_count, 2u);
}

// The answer to an insert can be lost after the server stored the row; the
// entry is then retried, and its key finds the row instead of a second one.
TEST_F(outbox_runs, a_row_an_earlier_attempt_stored_is_stored_once) {
    std::vector<double> grams = {70000, 70010, 69990};
    measurement record;
    tm when{};
    when.tm_year = 126;
    when.tm_mday = 1;
    measurement::init_measuring(&record, nullptr, grams, &when, &when, 1000);
    record.measuree_id = static_cast<std::uint32_t>(patient_id);
    record.measurer_id = static_cast<std::uint32_t>(nurse_id);
    record.measurement_number = 1;
    ASSERT_EQ(ws->db->insert_measurement(&record), 0);
    ASSERT_EQ(ws->outbox->add(record), 0);

    log_capture log;
    start_retry();
    wait_for_empty_outbox();
    EXPECT_EQ(stored_count(), 1);
    EXPECT_EQ(db_count(), "1");
    EXPECT_EQ(log.count("db_driver.cpp - fnc: insert_measurement. The measurement was stored by an earlier insert "
                        "whose answer was lost."),
              1);
}

// After a restart the session's count comes from the database, which has not
// seen the waiting measurements: a new run still numbers above them.
TEST_F(outbox_runs, a_new_run_numbers_above_the_measurements_waiting_for_its_person) {
    std::vector<double> grams = {70000};
    measurement waiting;
    measurement::init_simple_measuring(&waiting, grams);
    waiting.measuree_id = static_cast<std::uint32_t>(patient_id);
    waiting.measurer_id = static_cast<std::uint32_t>(nurse_id);
    waiting.measurement_number = 3;
    ASSERT_EQ(ws->outbox->add(waiting), 0);
    ASSERT_EQ(patient().measure_count, 0u);

    ASSERT_EQ(hx711_measure(*ws), 0);  // queues behind the waiting one
    wait_for_run_end();
    EXPECT_EQ(ws->outbox->highest_number(static_cast<std::uint32_t>(patient_id)), 4u);
    EXPECT_EQ(pending(), 2u);
}

}  // namespace
