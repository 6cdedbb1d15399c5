#include "measuring/operations/outbox_retry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/records/measurement.h"
#include "app/workspace/app_workspace.h"
#include "db/db_driver.h"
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
        // What the retry handed over last is carried out here, not in the
        // next test's first frame (the screen changes outlive a test).
        frame();
        measuring_runs::TearDown();
    }

    std::size_t pending() const { return ws->outbox->pending(); }
    void start_retry() { retry = std::make_unique<outbox_retry>(outbox_context(*ws), 20ms, 100ms); }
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
    // A record of `grams` the nurse took of the patient, without a number.
    measurement patient_record(std::vector<double> grams) const {
        measurement m;
        tm when{};
        when.tm_year = 126;
        when.tm_mday = 1;
        measurement::init_measuring(&m, nullptr, grams, &when, &when, 1000);
        m.measuree_id = static_cast<std::uint32_t>(patient_id);
        m.measurer_id = static_cast<std::uint32_t>(nurse_id);
        return m;
    }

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
    // The database gives the number when it stores the measurement.
    EXPECT_EQ(last()->measurement_number, 0u);
    EXPECT_EQ(patient().measure_count, 0u);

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
    EXPECT_EQ(last()->measurement_number, 1u);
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
// An outbox that cannot take the measurement (its disk full, say) does not
// lose it: the database is still tried, and takes it.
TEST_F(outbox_runs, a_failed_outbox_write_still_stores_in_the_database) {
    sqlite3* file = nullptr;
    ASSERT_EQ(sqlite3_open(ws->outbox->path().c_str(), &file), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(file,
                           "CREATE TRIGGER full_disk BEFORE INSERT ON pending_measurements "
                           "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(file);

    ASSERT_EQ(hx711_measure(*ws), 0);
    wait_for_run_end();
    EXPECT_EQ(error_shown(), "");
    EXPECT_EQ(stored_count(), 1);
    EXPECT_EQ(db_count(), "1");
    EXPECT_EQ(pending(), 0u);
    ASSERT_NE(last(), nullptr);
    EXPECT_FALSE(last()->unstored);
    EXPECT_EQ(last()->measurement_number, 1u);
}

TEST_F(outbox_runs, a_row_an_earlier_attempt_stored_is_stored_once) {
    measurement record = patient_record({70000, 70010, 69990});
    ASSERT_EQ(ws->db->insert_measurement(&record), 0);
    ASSERT_EQ(record.measurement_number, 1u);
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

// Whatever holds the station's own count back, the database gives each
// weighing a number of its own: three single runs end as numbers 1, 2 and 3.
enum class count_fault {
    held_back_by_the_server,    // the count UPDATE changes nothing
    answer_to_commit_lost,      // the server committed, the station did not hear it
    hand_over_after_next_run,   // the retry stored one; its count reaches the screen late
    second_station_in_between,  // another station weighs the person after naming, before measuring
};
struct numbering_case {
    const char* name;
    count_fault fault;
};

class numbering : public outbox_runs, public ::testing::WithParamInterface<numbering_case> {
protected:
    std::string numbers() {
        return scalar(
            "SELECT GROUP_CONCAT(measurement_number ORDER BY measurement_number) FROM vg_measurements "
            "WHERE measuree_id = " +
            std::to_string(patient_id));
    }
    void single_run() {
        ASSERT_EQ(hx711_measure(*ws), 0);
        wait_for_run_end();
    }
    // A measurement stored by another station, with a driver of its own.
    void weigh_on_another_station() {
        std::unique_ptr<db_driver> other = connect_driver();
        measurement m = patient_record({65000, 65010});
        ASSERT_EQ(other->insert_measurement(&m), 0);
    }
};

TEST_P(numbering, gives_each_weighing_a_number_of_its_own) {
    int commits_lost = 0;
    switch (GetParam().fault) {
        case count_fault::held_back_by_the_server:
            exec(
                "CREATE TRIGGER hold_count BEFORE UPDATE ON vg_users FOR EACH ROW "
                "SET NEW.measure_count = OLD.measure_count");
            break;
        case count_fault::answer_to_commit_lost:
            ws->db->lose_answer_after_execute = [this, &commits_lost](const char* fnc) {
                if (std::string(fnc) != "commit_measurement" || commits_lost > 0) return false;
                ++commits_lost;
                exec("KILL CONNECTION " + std::to_string(mysql_thread_id(ws->db->handle())));
                return true;
            };
            break;
        case count_fault::hand_over_after_next_run:
            refuse_inserts();
            ASSERT_NO_FATAL_FAILURE(single_run());
            exec("DROP TRIGGER refuse_measurements");
            start_retry();
            // No frame is drawn: what the retry hands over has not reached the session.
            for (int i = 0; i < 3000 && stored_count() < 1; ++i) std::this_thread::sleep_for(10ms);
            ASSERT_EQ(stored_count(), 1);
            ASSERT_EQ(patient().measure_count, 0u);
            break;
        case count_fault::second_station_in_between:
            ASSERT_NO_FATAL_FAILURE(weigh_on_another_station());
            break;
    }
    while (stored_count() < 3) ASSERT_NO_FATAL_FAILURE(single_run());
    EXPECT_EQ(numbers(), "1,2,3");
    if (GetParam().fault == count_fault::answer_to_commit_lost) {
        EXPECT_EQ(commits_lost, 1);
    }
    if (GetParam().fault != count_fault::held_back_by_the_server) {
        EXPECT_EQ(db_count(), "3");
    }
    EXPECT_EQ(pending(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    faults, numbering,
    ::testing::Values(numbering_case{"count_held_back_by_the_server", count_fault::held_back_by_the_server},
                      numbering_case{"answer_to_commit_lost", count_fault::answer_to_commit_lost},
                      numbering_case{"hand_over_after_next_run", count_fault::hand_over_after_next_run},
                      numbering_case{"second_station_in_between", count_fault::second_station_in_between}),
    case_name<numbering_case>);

// A continuous run whose first part waits in the outbox: the later parts it
// stores itself once the retry took the first one carry the same number.
TEST_F(outbox_runs, a_continuous_run_keeps_one_number_when_its_first_part_was_stored_by_the_retry) {
    refuse_inserts();
    ASSERT_EQ(hx711_continuous_measure(*ws, part_samples), 0);
    // The first part is refused and kept; the retry stores it once the trigger goes.
    for (int i = 0; i < 3000 && pending() == 0; ++i) std::this_thread::sleep_for(10ms);
    exec("DROP TRIGGER refuse_measurements");
    start_retry();
    for (int i = 0; i < 3000 && stored_count() < 3; ++i) {
        frame();
        std::this_thread::sleep_for(10ms);
    }
    ws->request_measuring_stop();
    wait_for_run_end();
    wait_for_empty_outbox();
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT measurement_number) FROM vg_measurements"), "1");
    EXPECT_EQ(scalar("SELECT MIN(measurement_number) FROM vg_measurements"), "1");
    EXPECT_EQ(scalar("SELECT COUNT(*) = MAX(measurement_part) FROM vg_measurements"), "1");
    EXPECT_EQ(db_count(), "1");
}

}  // namespace
