/*
 * Tests opening a stored measurement from a patient's list on the detail screen. The fixture
 * inserts measurement parts straight into the database, reloads the patient's list headers, picks
 * the row with a given number and calls open_measuring_detail. The cases cover a one-part
 * measurement, a continuous one whose parts are joined and whose statistics are recomputed from
 * all samples, two continuous measurements kept apart, name lookups, refusal of rows or indices
 * that cannot be shown, and re-rendering after a unit choice. store must run before open, because
 * open searches the headers that store reloads.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/measurement_header.h"
#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "db/db_driver.h"
#include "gui/screens.h"
#include "gui/widgets/gui_label.h"
#include "gui/widgets/screen_manager.h"
#include "tests/support/log_capture.h"
#include "tests/support/recorded_screen_requests.h"
#include "tests/support/session_fixture.h"

namespace {

// Builds a time on one fixed day in which only hour, minute and second vary. tm{} zeroes every
// other field.
tm at(int hour, int minute, int second) {
    tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = 1;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// A stored part: its length in microseconds and its four statistics.
struct part_spec {
    std::uint32_t length_us;
    double x_median, x_avg, all_median, all_avg;
};

// The nurse and the patient at the station, measurements stored directly.
class measurement_detail : public nurse_with_patient {
protected:
    // Stores the parts of measurement `number` (one part: a single measurement)
    // and reloads the patient's list, as a new measurement does.
    void store(std::uint32_t number, const std::vector<part_spec>& parts, unsigned long measurer = 0,
               unsigned long measuree = 0) {
        // Parts are numbered from 1 in the order given. The part number is also the minute of its
        // start (10:0N) and end (11:0N), so the joined start and end can be traced to the first
        // and last part.
        std::uint32_t part_number = 1;
        for (const part_spec& p : parts) {
            measurement m;
            m.measurement_number = number;
            m.measurement_part = part_number++;
            // Zero means the fixture's patient or nurse, so an id of 0 cannot be stored through
            // this helper.
            m.measuree_id = static_cast<std::uint32_t>(measuree ? measuree : patient_id);
            m.measurer_id = static_cast<std::uint32_t>(measurer ? measurer : nurse_id);
            m.measuring_length = p.length_us;
            m.measuring_start = at(10, static_cast<int>(m.measurement_part), 0);
            m.measuring_end = at(11, static_cast<int>(m.measurement_part), 0);
            m.value_length = 8;
            // Three samples around the median. With all_median 30, 40 and 80 this gives the
            // continuous test's 29 30 31, 39 40 41 and 79 80 81.
            m.values = {p.all_median - 1, p.all_median, p.all_median + 1};
            m.value_count = 3;
            m.x_val_median = p.x_median;
            m.x_val_avg = p.x_avg;
            m.all_val_median = p.all_median;
            m.all_val_avg = p.all_avg;
            // ASSERT in a void helper returns only from store. A failed insert skips the remaining
            // parts, and the test goes on to its own checks.
            ASSERT_EQ(ws->db->insert_measurement(&m), 0);
        }
        // Reloads the headers so that open can find the number just stored.
        ASSERT_EQ(ws->db->query_measurement_headers(&patient()), 0);
    }
    // Opens the list row of measurement `number`.
    void open(std::uint32_t number) {
        // The index of the matching header becomes picked_measurement. If no header matches, the
        // previous pick is left as it was; if several match, the last one wins.
        const auto& headers = ws->get_userspace()->get_user_measur_headers();
        for (std::size_t i = 0; i < headers.size(); ++i)
            if (headers[i]->measurement_number == number) ws->picked_measurement = static_cast<int>(i);
        open_measuring_detail();
    }
    // Dereferences the picked measurement without a check, so it is meant to be called only after
    // an open succeeded.
    const measurement& picked() { return *ws->get_userspace()->get_picked_hx_measuring(); }
};

TEST_F(measurement_detail, a_one_part_measurement_opens_whole_with_its_samples) {
    store(1, {{2'345'678, 70001, 70002, 70003, 70004}});
    open(1);
    // 4 is the detail screen, whose error keys read ERR_S4_.
    EXPECT_EQ(mgr->get_selected_screen(), 4);
    EXPECT_FALSE(picked().continuous);
    EXPECT_EQ(picked().values.size(), 3u);
    // 2'345'678 µs is shown in whole milliseconds, truncated: 2345, not 2346.
    EXPECT_EQ(picked().length_str, "2345 ms");
    EXPECT_EQ(picked().measuree_name, "patient1");
    EXPECT_EQ(picked().measurer_name, "nurse");
    // The 70003 median is shown with one decimal and the gram unit.
    EXPECT_EQ(picked().all_val_median_str, "70003.0 g");
}

// Its statistics are those of all its samples (29 30 31, 39 40 41, 79 80 81),
// and its weight, their median, is the one its list entry shows.
TEST_F(measurement_detail, a_continuous_measurement_opens_as_its_parts_joined) {
    store(1, {{62'900'000, 10, 20, 30, 40}, {62'900'000, 20, 30, 40, 50}, {10'200'000, 60, 70, 80, 90}});
    open(1);
    const measurement& m = picked();
    EXPECT_TRUE(m.continuous);
    EXPECT_EQ(m.part_count, 3u);
    // The joined length is compared as 134 and rendered as "134 s", so a joined measurement
    // reports its length in seconds.
    EXPECT_EQ(m.measuring_length, 134u);
    EXPECT_EQ(m.length_str, "134 s");
    EXPECT_EQ(m.measuring_start.tm_min, 1) << "the start of part 1";
    EXPECT_EQ(m.measuring_end.tm_min, 3) << "the end of part 3";
    EXPECT_EQ(m.values.size(), 9u);
    // The nine samples fall into a group of five (29 30 31 39 40, median 31) and a group of four
    // (41 79 80 81, median 79.5). Their mean is 55.25.
    EXPECT_DOUBLE_EQ(m.x_val_median, (31 + 79.5) / 2);  // groups 29..40 and 41..81
    // The group means are 169/5 = 33.8 and 281/4 = 70.25, and their mean is 52.025.
    EXPECT_NEAR(m.x_val_avg, (169 / 5.0 + 281 / 4.0) / 2, 1e-9);
    // The fifth of the nine sorted samples is 40. Averaging the parts' medians 30, 40 and 80 would
    // give 50 instead.
    EXPECT_DOUBLE_EQ(m.all_val_median, 40);  // the mean of the parts' medians would be 50
    // The nine samples sum to 450, and 450 / 9 = 50.
    EXPECT_DOUBLE_EQ(m.all_val_avg, 50);
    EXPECT_EQ(m.all_val_median_str, "40.0 g");
    EXPECT_EQ(ws->get_userspace()->continuous_parts.size(), 3u);
    // The list header must show the recomputed median, not a value from a single part.
    EXPECT_EQ(patient().measurement_headers.front()->median, m.all_val_median);
}

TEST_F(measurement_detail, two_continuous_measurements_each_show_only_their_own_parts) {
    store(1, {{1'000'000, 1, 1, 1, 1}, {1'000'000, 1, 1, 1, 1}});
    store(2, {{1'000'000, 2, 2, 2, 2}, {1'000'000, 2, 2, 2, 2}, {1'000'000, 2, 2, 2, 2}});
    // Opening 2, then 1, then 2 again checks that reopening after another measurement does not
    // keep that measurement's parts.
    for (const std::uint32_t number : {2u, 1u, 2u}) {
        SCOPED_TRACE(number);
        open(number);
        EXPECT_EQ(picked().measurement_number, number);
        // Measurement 1 was stored with two parts and measurement 2 with three, so each has number
        // + 1 parts.
        EXPECT_EQ(picked().part_count, number + 1);
        const auto& parts = ws->get_userspace()->continuous_parts;
        ASSERT_EQ(parts.size(), number + 1);
        for (const measurement& part : parts) EXPECT_EQ(part.measurement_number, number);
    }
}

TEST_F(measurement_detail, names_come_from_one_query_for_oneself_and_read_db_err_when_missing) {
    // Case 1 is the nurse measuring the patient, case 2 the patient measuring themself, and case 3
    // a measurer id with no user row.
    store(1, {{1'000, 1, 1, 1, 1}}, nurse_id, patient_id);
    store(2, {{1'000, 1, 1, 1, 1}}, patient_id, patient_id);
    store(3, {{1'000, 1, 1, 1, 1}}, 999, patient_id);  // a measurer no longer known
    const struct {
        std::uint32_t number;
        const char* measurer;
        const char* measuree;
        int failed_lookups;
    } cases[] = {{1, "nurse", "patient1", 0}, {2, "patient1", "patient1", 0}, {3, "DB ERR", "DB ERR", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        log_capture log;
        open(c.number);
        EXPECT_EQ(picked().measurer_name, c.measurer);
        EXPECT_EQ(picked().measuree_name, c.measuree);
        // Only case 3 logs a failure, and only for the measurer, yet both names read "DB ERR". The
        // names come from one query, so its failure leaves neither name.
        EXPECT_EQ(log.count("app_workspace.cpp - hx711_measurement: Failed to retrieve measurer username."),
                  c.failed_lookups);
        EXPECT_EQ(log.count("app_workspace.cpp - hx711_measurement: Failed to retrieve measuree username."), 0);
    }
}

TEST_F(measurement_detail, a_measurement_that_cannot_be_read_keeps_the_previous_one) {
    store(1, {{1'000, 1, 1, 1, 1}});
    store(2, {{1'000, 2, 2, 2, 2}});
    open(1);
    // The rows go away after the list was loaded, so the header still exists but fetching the
    // detail fails.
    exec("DELETE FROM vg_measurements WHERE measurement_number = 2");
    log_capture log;
    open(2);
    EXPECT_EQ(error_shown(), "ERR_S4_SELECTED_MEASUREMENT_CANNOT_DISPLAY");
    // A failed open leaves the previously opened measurement in place.
    EXPECT_EQ(picked().measurement_number, 1u);
    EXPECT_EQ(log.count("screen_definition.cpp - Failed to fetch measurement detail (rv: 2). More details from "
                        "db_driver logs."),
              1);

    // A list index that designates no row is refused the same way.
    err_desc.set_label("");
    // -1 is negative, 2 equals the number of headers (two stored), and 1000 lies far beyond them.
    for (const int index : {-1, 2, 1000}) {
        ws->picked_measurement = index;
        open_measuring_detail();
        EXPECT_EQ(error_shown(), "ERR_S4_SELECTED_MEASUREMENT_CANNOT_DISPLAY") << index;
        EXPECT_EQ(picked().measurement_number, 1u);
    }
}

TEST_F(measurement_detail, a_unit_choice_renders_only_the_opened_measurement_anew) {
    store(1, {{1'000, 70001, 70002, 70003, 70004}});
    open(1);
    // Changing last_measurement's median and re-rendering its strings makes it tell apart from the
    // picked one. Its untouched "1500.0 g" below then shows that only the picked measurement is
    // rendered again.
    ws->get_userspace()->last_measurement->all_val_median = 1500;
    ws->get_userspace()->last_measurement->init_value_strings();
    recorded_screen_requests requests;
    ws->unit_selection = 2;  // kilograms
    unit_select_action();
    // 70003 g is rendered in kilograms with three decimals, while the stored value stays in grams.
    EXPECT_EQ(picked().all_val_median_str, "70.003 kg");
    EXPECT_DOUBLE_EQ(picked().all_val_median, 70003);
    EXPECT_EQ(ws->get_userspace()->last_measurement->all_val_median_str, "1500.0 g");
    EXPECT_TRUE(requests.refreshed(screen_id::measurement_detail));
}

}  // namespace
