/*
 * Tests the measurement record: the statistics calc_measuring_results derives from the samples,
 * default fields, the length, time and weight strings in each unit, the preview fill, compare's
 * logging, the joining of continuous parts into one record, the header label, and filling a record
 * through user_workspace. Records are built directly with with_values and part, a static routine
 * is run on them, and their fields are checked afterwards.
 */
#include <gtest/gtest.h>
#include <hx711/Mass.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/measurement_header.h"
#include "app/records/user_workspace.h"
#include "tests/support/log_capture.h"

namespace {

// A record with only its samples set and every other field at its default.
measurement with_values(std::vector<double> values) {
    measurement m;
    m.values = std::move(values);
    return m;
}

// 1, 2, …, n as doubles; empty for n below 1.
std::vector<double> one_to(int n) {
    std::vector<double> v;
    for (int i = 1; i <= n; ++i) v.push_back(i);
    return v;
}

// Groups of 5 from index 0; the last group takes the 1 to 5 values left. Means
// are floating point (0.5 and 0.5 average to 0.5, not to a truncated 0).
TEST(measurement_stats, group_and_whole_set_statistics) {
    // Example 1..12: groups {1..5}, {6..10}, {11,12} have medians 3, 8, 11.5, so x_median is 8 and
    // x_avg is (3 + 8 + 11.5) / 3 = 7.5; the whole set's median is (6 + 7) / 2 = 6.5. With 6
    // values the groups are {1..5} and {6}, medians 3 and 6, giving 4.5.
    struct stats_case {
        const char* what;
        std::vector<double> values;
        double x_median, x_avg, all_median, all_avg;
    } cases[] = {
        {"1..12: groups 5, 5, 2", one_to(12), 8, (3 + 8 + 11.5) / 3, 6.5, 6.5},
        {"exactly 5: one group", one_to(5), 3, 3, 3, 3},
        {"6: groups of 5 and 1", one_to(6), 4.5, 4.5, 3.5, 3.5},
        {"10: two groups of 5", one_to(10), 5.5, 5.5, 5.5, 5.5},
        {"halves", {0.5, 0.5}, 0.5, 0.5, 0.5, 0.5},
        {"fractions", {1.9, 1.9}, 1.9, 1.9, 1.9, 1.9},
        {"negative", {-1.5}, -1.5, -1.5, -1.5, -1.5},
    };
    for (const stats_case& c : cases) {
        SCOPED_TRACE(c.what);
        measurement m = with_values(c.values);
        measurement::calc_measuring_results(&m);
        EXPECT_DOUBLE_EQ(m.x_val_median, c.x_median);
        EXPECT_DOUBLE_EQ(m.x_val_avg, c.x_avg);
        EXPECT_DOUBLE_EQ(m.all_val_median, c.all_median);
        EXPECT_DOUBLE_EQ(m.all_val_avg, c.all_avg);
        // The stored samples keep their order after the statistics have sorted.
        EXPECT_EQ(m.values, c.values);  // statistics work on copies
    }
}

TEST(measurement_stats, mean_of_many_large_samples_stays_exact) {
    // 70 kg plus a tenth of a gram, many times: a plain running sum drifts.
    measurement m = with_values(std::vector<double>(200000, 70000.1));
    measurement::calc_measuring_results(&m);
    // Exact equality: 200000 copies of 70000.1 must average back to the same double.
    EXPECT_EQ(m.all_val_avg, 70000.1);
    EXPECT_EQ(m.x_val_avg, 70000.1);
}

TEST(measurement_stats, no_values_raise_from_the_median) {
    measurement m;
    try {
        measurement::calc_measuring_results(&m);
        FAIL() << "no exception";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "median cannot be calculated from 0 values");
    }
}

TEST(measurement_record, new_record_defaults) {
    measurement m;
    EXPECT_EQ(m.measurement_part, 1u);
    EXPECT_EQ(m.unit, HX711::Mass::Unit::G);
    EXPECT_EQ(m.id, 0u);
    EXPECT_FALSE(m.continuous);
}

TEST(measurement_record, length_string_in_ms_or_whole_seconds) {
    measurement single;
    // Microseconds, truncated to whole milliseconds: 2345678 µs gives 2345 ms.
    single.measuring_length = 2345678;
    single.init_start_end_strings();
    EXPECT_EQ(single.length_str, "2345 ms");

    measurement joined;
    joined.continuous = true;
    joined.measuring_length = 42;
    // struct tm counts years from 1900 and months from 0, so 124 and 2 are 2024 and March.
    joined.measuring_start.tm_year = 124;
    joined.measuring_start.tm_mon = 2;
    joined.measuring_start.tm_mday = 1;
    joined.measuring_start.tm_hour = 10;
    joined.init_start_end_strings();
    // A continuous record shows its length in seconds, taking the same field as a seconds count.
    EXPECT_EQ(joined.length_str, "42 s");
    EXPECT_EQ(joined.start_str, "2024-03-01 10:00:00");
}

TEST(measurement_record, display_strings_and_names) {
    measurement m = with_values({70000.0});
    measurement::calc_measuring_results(&m);
    m.measuring_length = 1500000;
    m.init_convinience_vars("operator", "patient");
    // Grams print with one decimal; 1500000 µs prints as 1500 ms.
    EXPECT_EQ(m.x_val_median_str, "70000.0 g");
    EXPECT_EQ(m.x_val_avg_str, "70000.0 g");
    EXPECT_EQ(m.all_val_median_str, "70000.0 g");
    EXPECT_EQ(m.all_val_avg_str, "70000.0 g");
    EXPECT_EQ(m.length_str, "1500 ms");
    EXPECT_EQ(m.measurer_name, "operator");
    EXPECT_EQ(m.measuree_name, "patient");
}

// Each statistic in its own string, in the unit chosen; the statistics stay in grams.
TEST(measurement_record, unit_change_rerenders_strings_only) {
    struct unit_case {
        HX711::Mass::Unit unit;
        const char *x_median, *x_avg, *all_median, *all_avg;
    } cases[] = {
        {HX711::Mass::Unit::G, "70000.0 g", "1250.4 g", "12.3 g", "-3.2 g"},
        {HX711::Mass::Unit::KG, "70.000 kg", "1.250 kg", "0.012 kg", "-0.003 kg"},
        {HX711::Mass::Unit::MG, "70000000 mg", "1250400 mg", "12340 mg", "-3200 mg"},
    };
    measurement m;
    m.x_val_median = 70000.0;
    m.x_val_avg = 1250.4;
    m.all_val_median = 12.34;
    m.all_val_avg = -3.2;
    for (const unit_case& c : cases) {
        SCOPED_TRACE(c.x_median);
        m.unit = c.unit;
        m.init_value_strings();
        EXPECT_EQ(m.x_val_median_str, c.x_median);
        EXPECT_EQ(m.x_val_avg_str, c.x_avg);
        EXPECT_EQ(m.all_val_median_str, c.all_median);
        EXPECT_EQ(m.all_val_avg_str, c.all_avg);
    }
    // The numbers stay in grams whatever unit the strings were rendered in.
    EXPECT_EQ(m.x_val_median, 70000.0);
    EXPECT_EQ(m.x_val_avg, 1250.4);
    EXPECT_EQ(m.all_val_median, 12.34);
    EXPECT_EQ(m.all_val_avg, -3.2);
}

TEST(measurement_record, preview_fills_samples_statistics_and_value_strings_only) {
    measurement m;
    m.id = 5;
    std::vector<double> values = {1, 2, 6};
    measurement::init_simple_measuring(&m, values);
    // The preview leaves the id and the start and length strings as they were and sets only the
    // samples, counts, statistics and their strings.
    EXPECT_EQ(m.id, 5u);
    EXPECT_EQ(m.values, values);
    EXPECT_EQ(m.value_count, 3u);
    EXPECT_EQ(m.value_length, 8);
    EXPECT_EQ(m.x_val_median_str, "2.0 g");
    EXPECT_EQ(m.x_val_avg_str, "3.0 g");
    EXPECT_EQ(m.all_val_median_str, "2.0 g");
    EXPECT_EQ(m.all_val_avg_str, "3.0 g");
    EXPECT_EQ(m.start_str, "");
    EXPECT_EQ(m.length_str, "");
}

TEST(measurement_record, compare_logs_differences_and_returns_0) {
    measurement a = with_values({1, 2, 3});
    measurement b = with_values({1, 2, 4, 5});
    b.measuree_id = 9;
    log_capture log;
    // compare reports differences only through the log and returns 0 even when fields differ.
    EXPECT_EQ(a.compare(&b), 0);
    EXPECT_TRUE(log.contains(spdlog::level::debug, "measuree_id diff: 0 - 9"));
    EXPECT_TRUE(log.contains(spdlog::level::debug, "values.size() diff: 3 - 4"));
    // Samples {1,2,3} and {1,2,4,5} first differ at index 2, 3 against 4.
    EXPECT_TRUE(log.contains(spdlog::level::err, "values (binary) start to differ at index 2"));
    EXPECT_TRUE(log.contains(spdlog::level::info, "Comparing end"));
    // Fields that match, such as both measurer ids at 0, write no line.
    EXPECT_EQ(log.count("measurer_id diff: 0 - 0"), 0);
}

// A part with a length in microseconds, all four statistics at `stat`, an end hour and 5000
// samples counted but none stored.
measurement part(std::uint32_t length_us, double stat, int end_hour) {
    measurement p;
    p.measuring_length = length_us;
    p.x_val_median = p.x_val_avg = p.all_val_median = p.all_val_avg = stat;
    p.measuring_end.tm_hour = end_hour;
    p.value_count = 5000;
    return p;
}

TEST(measurement_join, continuous_parts_join_into_one_record) {
    std::vector<measurement> parts = {part(62900000, 1.0, 1), part(62900000, 2.0, 2), part(10200000, 6.0, 3)};
    parts[0].id = 11;
    parts[0].measuring_start.tm_hour = 9;
    measurement picked;
    measurement::prepare_continuous_to_picked(parts, &picked);
    EXPECT_EQ(picked.id, 11u);
    // Each part's length counts in whole seconds: 62.9 s, 62.9 s and 10.2 s add up as 62 + 62 + 10
    // = 134.
    EXPECT_EQ(picked.measuring_length, 62u + 62u + 10u);
    // The joined record starts with the first part and ends with the last.
    EXPECT_EQ(picked.measuring_start.tm_hour, 9);
    EXPECT_EQ(picked.measuring_end.tm_hour, 3);
    EXPECT_EQ(picked.part_count, 3u);
    EXPECT_TRUE(picked.continuous);
    // With no samples in the parts, the joined statistics come out as 3.0, the mean of 1, 2 and 6,
    // not their median 2.
    EXPECT_DOUBLE_EQ(picked.x_val_median, 3.0);
    EXPECT_DOUBLE_EQ(picked.all_val_avg, 3.0);
    EXPECT_EQ(picked.value_count, 5000u);
    picked.init_start_end_strings();
    EXPECT_EQ(picked.length_str, "134 s");

    std::vector<measurement> none;
    measurement untouched;
    untouched.id = 4;
    // An empty list of parts leaves the target record as it was.
    measurement::prepare_continuous_to_picked(none, &untouched);
    EXPECT_EQ(untouched.id, 4u);
    EXPECT_FALSE(untouched.continuous);
}

// A continuous measurement weighs the median of all its samples, not the mean
// of its parts' medians: parts of 3, 1 and 5 samples around 70, 90 and 71 kg.
TEST(measurement_join, parts_with_samples_join_into_the_statistics_of_all_of_them) {
    std::vector<measurement> parts = {part(1000000, 0, 1), part(1000000, 0, 2), part(1000000, 0, 3)};
    parts[0].values = {70000, 70010, 69990};
    parts[1].values = {90000};
    parts[2].values = {71000, 71010, 70990, 71020, 70980};
    for (measurement& p : parts) measurement::calc_measuring_results(&p);
    measurement picked;
    measurement::prepare_continuous_to_picked(parts, &picked);
    EXPECT_EQ(picked.values.size(), 9u);
    EXPECT_EQ(picked.value_count, 9u);
    EXPECT_EQ(picked.values.front(), 70000.0);
    EXPECT_EQ(picked.values.back(), 70980.0);
    // Sorted, the nine samples are 69990, 70000, 70010, 70980, 70990, 71000, 71010, 71020, 90000,
    // so the fifth, 70990, is the median.
    EXPECT_DOUBLE_EQ(picked.all_val_median, 70990.0);  // the mean of the parts' medians would be 77000
    EXPECT_DOUBLE_EQ(picked.all_val_avg, (70000 + 70010 + 69990 + 90000 + 71000 + 71010 + 70990 + 71020 + 70980) / 9.0);
    const auto groups = measurement::calc_every_x_values_stats(&picked);
    // The joined group statistics equal those calc_every_x_values_stats computes afresh over all
    // nine samples.
    EXPECT_DOUBLE_EQ(picked.x_val_median, groups.first);
    EXPECT_DOUBLE_EQ(picked.x_val_avg, groups.second);
    EXPECT_EQ(picked.part_count, 3u);
    // Three parts of 1000000 µs add up to 3 whole seconds.
    EXPECT_EQ(picked.measuring_length, 3u);
}

TEST(measurement_header_label, number_and_start) {
    measurement_header h;
    h.measurement_number = 12;
    h.measuring_start.tm_year = 124;
    h.measuring_start.tm_mon = 2;
    h.measuring_start.tm_mday = 1;
    h.measuring_start.tm_hour = 10;
    h.measuring_start.tm_min = 22;
    h.measuring_start.tm_sec = 33;
    // The label is "number - YYYY-MM-DD HH:MM:SS", returned and also kept in `label`.
    EXPECT_STREQ(h.get_header_label(), "12 - 2024-03-01 10:22:33");
    EXPECT_EQ(h.label, "12 - 2024-03-01 10:22:33");
}

TEST(measurement_init, run_of_a_user_without_sub_user) {
    const tm none{};
    auto* user = new user_cont(4, nullptr, 0, "anna", "Anna", "Nowak", "", 1, none, none, none, none);
    user->measure_count = 6;
    user_workspace ws(user);
    tm start{}, end{};
    start.tm_hour = 8;
    end.tm_hour = 9;
    ws.init_measured({1, 2, 3}, &start, &end, 1500000);
    const measurement* m = ws.get_last_hx_measuring();
    EXPECT_EQ(m->measuree_id, 4u);
    EXPECT_EQ(m->measurer_id, 4u);
    // The user's count of 6 gives the next number, 7.
    EXPECT_EQ(m->measurement_number, 7u);
    EXPECT_EQ(m->measuring_length, 1500000u);
    // With no sub-user the logged-in user is both measurer and measuree.
    EXPECT_EQ(m->measuring_end.tm_hour, 9);
    EXPECT_EQ(m->value_count, 3u);
    EXPECT_DOUBLE_EQ(m->all_val_median, 2);

    ws.set_subuser(new user_cont(8, nullptr, 0, "pat", "Pat", "Kowal", "", 0, none, none, none, none));
    measurement part_record;
    std::vector<double> values = {5};
    measurement::init_measuring(&part_record, &ws, values, &start, &end, 10);
    // With a sub-user set, the sub-user is weighed and the logged-in user stays the measurer.
    EXPECT_EQ(part_record.measuree_id, 8u);
    EXPECT_EQ(part_record.measurer_id, 4u);
    EXPECT_EQ(part_record.measurement_number, 1u);

    measurement no_user;
    // With no workspace there is no person: measuree stays 0, yet the samples are still counted.
    measurement::init_measuring(&no_user, nullptr, values, &start, &end, 10);
    EXPECT_EQ(no_user.measuree_id, 0u);
    EXPECT_EQ(no_user.value_count, 1u);
}

}  // namespace
