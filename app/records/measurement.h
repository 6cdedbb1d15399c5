#pragma once
#include <hx711/Mass.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

class user_workspace;

// One weighing of one person (the measuree): calibrated samples in grams, the
// span they were taken over, who measured whom and four statistics. Display
// strings are derived from the fields and never stored.
class measurement {
public:
    // Samples per group of the group statistics.
    static constexpr std::size_t group_size = 5;

    // (median of the group medians, mean of the group means) over groups of 5;
    // the last group takes the 1 to 5 values left. Throws std::length_error on no values.
    static std::pair<double, double> calc_every_x_values_stats(measurement* m);
    // (median, mean) of all values. Throws std::length_error on no values.
    static std::pair<double, double> calc_all_values_stats(measurement* m);
    // Stores both pairs into the four statistics.
    static void calc_measuring_results(measurement* m);
    // Fills ids, number, times, counts and statistics from a sampling run of
    // `ws`'s measured person (its sub-user, else its user). A workspace without
    // a user (or none) leaves ids and number untouched. Display strings stay.
    static void init_measuring(measurement* m, user_workspace* ws, std::vector<double>& values, tm* start, tm* end,
                               unsigned long length);
    // Samples, counts, statistics and value strings only (live preview).
    static void init_simple_measuring(measurement* m, std::vector<double>& values);
    // Joins the parts of a continuous measurement, in the order given, into
    // `picked`: part 1's fields, the last part's end, whole seconds summed per
    // part. Parts read with their samples give `picked` all of them and the
    // statistics of all of them (its weight is the median of every sample);
    // parts without samples give the mean of each statistic over the parts.
    // No parts: `picked` stays as it is.
    static void prepare_continuous_to_picked(std::vector<measurement>& parts, measurement* picked);

    // The four statistics strings, rendered in `unit`.
    void init_value_strings();
    // start_str, end_str and length_str ("<ms> ms", or "<s> s" when continuous).
    void init_start_end_strings();
    // Every display string, plus the two user names.
    void init_convinience_vars(const char* measurer, const char* measuree);
    void log_measurement_to_debug() const;
    // Logs how this record differs from `other`; always 0.
    int compare(measurement* other) const;

    std::uint32_t id = 0;
    // Taken by the database when the first part of a weighing is stored; 0
    // until then (a record waiting in the outbox may not have one yet).
    std::uint32_t measurement_number = 0;
    std::uint32_t measurement_part = 1;
    std::uint32_t measuree_id = 0;
    std::uint32_t measurer_id = 0;
    std::uint32_t measuring_length = 0;  // microseconds; whole seconds when `continuous`
    tm measuring_start{};
    tm measuring_end{};
    std::string description;
    std::uint8_t value_length = 0;
    std::uint32_t value_count = 0;
    std::vector<double> values;  // grams, in sampling order
    double x_val_median = 0;
    double x_val_avg = 0;
    double all_val_median = 0;
    double all_val_avg = 0;
    tm created_at{};
    bool continuous = false;
    bool unstored = false;  // taken, but the database refused it
    // Names the stored row before it is written: all zero until the first
    // insert (or the outbox) draws 16 random bytes, then kept with the record,
    // so an insert repeated after a lost answer finds its row instead of
    // storing a second one.
    using insert_key_type = std::array<std::uint8_t, 16>;
    insert_key_type insert_key{};
    bool has_insert_key() const;
    // Shared by every part of one continuous run (a single run's is its own):
    // a part kept while the run's number is not known yet finds the number
    // its run got when an earlier part was stored. All zero: a run of its own.
    insert_key_type run_key{};
    std::uint32_t part_count = 0;
    HX711::Mass::Unit unit = HX711::Mass::Unit::G;  // of the display strings
    std::string x_val_median_str;
    std::string x_val_avg_str;
    std::string all_val_median_str;
    std::string all_val_avg_str;
    std::string measuree_name;
    std::string measurer_name;
    std::string length_str;
    std::string start_str;
    std::string end_str;
};
