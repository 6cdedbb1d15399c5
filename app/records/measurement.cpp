/*
 * Computes a weighing's statistics from its gram samples and builds its display strings.
 * init_measuring and init_simple_measuring copy the samples in, then calc_measuring_results runs a
 * grouped pass and a whole pass and stores four figures. Value strings must be rendered after
 * that. prepare_continuous_to_picked folds a continuous run's parts into one record and recomputes
 * from their joined samples when they have any.
 */
#include "app/records/measurement.h"

#include <hx711/Utility.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "app/records/record_time.h"
#include "app/records/records_log.h"
#include "app/records/user_workspace.h"

namespace {

// Compensated (Neumaier) sum: the mean stays exact to rounding even over
// hundreds of thousands of samples.
double mean(const double* first, const double* last) {
    // An empty range throws here instead of dividing by zero.
    if (first == last) throw std::length_error("average cannot be calculated from 0 values");
    double sum = 0, compensation = 0;
    for (const double* p = first; p != last; ++p) {
        const double next = sum + *p;
        // Neumaier step: the low bits lost in sum + *p are recovered into compensation from
        // whichever operand is smaller in magnitude.
        if (std::abs(sum) >= std::abs(*p))
            compensation += (sum - next) + *p;
        else
            compensation += (*p - next) + sum;
        sum = next;
    }
    // Example: 1e16, 1.0, -1e16 sums naively to 0, but compensation keeps the 1, so the mean is
    // 1/3.
    return (sum + compensation) / static_cast<double>(last - first);
}

double mean(const std::vector<double>& values) { return mean(values.data(), values.data() + values.size()); }

// Takes the vector by value, so the caller's samples keep their sampling order whatever the median
// routine does to the copy.
double median_of(std::vector<double> values) { return HX711::Utility::median(&values); }

}  // namespace

std::pair<double, double> measurement::calc_every_x_values_stats(measurement* m) {
    const std::vector<double>& values = m->values;
    const std::size_t n = values.size();
    std::vector<double> medians, means;
    // For 12 values the groups are [0,5), [5,10) and [10,12). That gives three medians and three
    // means, and each group counts equally in the result, so a short last group weighs as much as
    // a full one.
    for (std::size_t i = 0; i < n;) {
        // The last group takes every value left (1 to 5), never a lone group of 0.
        const std::size_t end = i + group_size < n ? i + group_size : n;
        const auto first = values.begin() + static_cast<std::ptrdiff_t>(i);
        medians.push_back(median_of(std::vector<double>(first, values.begin() + static_cast<std::ptrdiff_t>(end))));
        means.push_back(mean(values.data() + i, values.data() + end));
        i = end;
    }
    const double median = median_of(medians);
    return {median, mean(means)};
}

std::pair<double, double> measurement::calc_all_values_stats(measurement* m) {
    const double median = median_of(m->values);
    return {median, mean(m->values)};
}

void measurement::calc_measuring_results(measurement* m) {
    // Both passes read m->values, so the samples must be in place first; all four statistics are
    // overwritten.
    const auto groups = calc_every_x_values_stats(m);
    const auto all = calc_all_values_stats(m);
    m->x_val_median = groups.first;
    m->x_val_avg = groups.second;
    m->all_val_median = all.first;
    m->all_val_avg = all.second;
}

void measurement::init_measuring(measurement* m, user_workspace* ws, std::vector<double>& values, tm* start, tm* end,
                                 unsigned long length) {
    user_workspace_log.debug("Initing basic measuring parameters");
    m->values = values;
    // Without a workspace or user, the ids and number keep their prior values. Otherwise the
    // number is the measured person's count plus one, so 4 earlier measurements give 5.
    if (ws && ws->has_user()) {
        const user_cont* measured = ws->get_measured_user();
        m->measuree_id = static_cast<std::uint32_t>(measured->id);
        m->measurer_id = static_cast<std::uint32_t>(ws->get_user_id());
        m->measurement_number = measured->measure_count + 1;
    }
    m->measuring_start = *start;
    m->measuring_end = *end;
    m->measuring_length = static_cast<std::uint32_t>(length);
    m->value_length = 8;
    m->value_count = static_cast<std::uint32_t>(values.size());
    // Runs last, after values is set; display strings are not rendered here.
    calc_measuring_results(m);
}

void measurement::init_simple_measuring(measurement* m, std::vector<double>& values) {
    m->values = values;
    m->value_length = 8;
    m->value_count = static_cast<std::uint32_t>(values.size());
    calc_measuring_results(m);
    m->init_value_strings();
}

void measurement::prepare_continuous_to_picked(std::vector<measurement>& parts, measurement* picked) {
    // Copies part 1 whole, samples included; the fields below then override it.
    if (parts.empty()) return;
    *picked = parts.front();
    picked->measuring_end = parts.back().measuring_end;
    picked->part_count = static_cast<std::uint32_t>(parts.size());
    picked->continuous = true;
    std::uint32_t seconds = 0;
    double x_median = 0, x_avg = 0, all_median = 0, all_avg = 0;
    for (const measurement& part : parts) {
        // Truncates per part, so parts of 2.7 s and 3.6 s add up to 5, not 6.
        seconds += part.measuring_length / 1000000;  // whole seconds per part
        x_median += part.x_val_median;
        x_avg += part.x_val_avg;
        all_median += part.all_val_median;
        all_avg += part.all_val_avg;
    }
    picked->measuring_length = seconds;
    // One weight per weighing: with the samples at hand, the statistics are
    // those of all of them taken together, as the export computes them.
    picked->values.clear();
    // The clear above drops part 1's samples that the copy brought along; this loop appends them
    // again, and without the clear they would count twice.
    for (const measurement& part : parts)
        picked->values.insert(picked->values.end(), part.values.begin(), part.values.end());
    // Parts of 10 and 7 samples give value_count 17 and groups of 5, 5, 5 and 2.
    if (!picked->values.empty()) {
        picked->value_count = static_cast<std::uint32_t>(picked->values.size());
        calc_measuring_results(picked);
        return;
    }
    // Used only when no part carries samples. Each statistic is the plain mean over the parts, so
    // medians of 70.0 and 71.0 give 70.5; n is at least 1 here.
    const double n = static_cast<double>(parts.size());
    picked->x_val_median = x_median / n;
    picked->x_val_avg = x_avg / n;
    picked->all_val_median = all_median / n;
    picked->all_val_avg = all_avg / n;
}

void measurement::init_value_strings() {
    x_val_median_str = HX711::Mass(x_val_median, HX711::Mass::Unit::G).toString(unit);
    x_val_avg_str = HX711::Mass(x_val_avg, HX711::Mass::Unit::G).toString(unit);
    all_val_median_str = HX711::Mass(all_val_median, HX711::Mass::Unit::G).toString(unit);
    all_val_avg_str = HX711::Mass(all_val_avg, HX711::Mass::Unit::G).toString(unit);
}

void measurement::init_start_end_strings() {
    start_str = format_time(measuring_start);
    end_str = format_time(measuring_end);
    char text[32] = {};
    // A continuous record already holds seconds. Otherwise microseconds are cut to whole
    // milliseconds: 2,345,678 gives "2345 ms".
    if (continuous)
        std::snprintf(text, sizeof text, "%ld s", static_cast<long>(measuring_length));
    else
        std::snprintf(text, sizeof text, "%ld ms", static_cast<long>(measuring_length / 1000));
    length_str = text;
}

void measurement::init_convinience_vars(const char* measurer, const char* measuree) {
    init_value_strings();
    init_start_end_strings();
    measuree_name = measuree;
    measurer_name = measurer;
}

void measurement::log_measurement_to_debug() const {
    measurement_log.debug("ID: {0}", id);
    measurement_log.debug("measurement_number: {0}", measurement_number);
    measurement_log.debug("measuree_id: {0}", measuree_id);
    measurement_log.debug("measurer_id: {0}", measurer_id);
    measurement_log.debug("measuring_length: {0}", measuring_length);
    measurement_log.debug("measuring start: {0}", format_time(measuring_start));
    measurement_log.debug("measuring end: {0}", format_time(measuring_end));
    measurement_log.debug("description: {0}", description);
    measurement_log.debug("value_length: {0}", value_length);
    measurement_log.debug("value_count: {0}", value_count);
    measurement_log.debug("raw_values size: {0}", values.size());
    measurement_log.debug("x_val_med: {0}", x_val_median);
    measurement_log.debug("x_val_avg: {0}", x_val_avg);
    measurement_log.debug("all_val_med: {0}", all_val_median);
    measurement_log.debug("all_val_avg: {0}", all_val_avg);
    measurement_log.debug("created at: {0}", format_time(created_at));
}

// All zero means no key has been drawn yet.
bool measurement::has_insert_key() const {
    for (const std::uint8_t byte : insert_key)
        if (byte != 0) return true;
    return false;
}

int measurement::compare(measurement* other) const {
    spdlog::debug("Comparing:");
    log_measurement_to_debug();
    spdlog::debug("to:");
    other->log_measurement_to_debug();
    spdlog::info("Comparing start");
    // One generic helper serves both integers and doubles. fmt::runtime is needed because text is
    // a runtime pointer. Doubles are compared exactly.
    auto diff = [](const char* text, auto mine, auto theirs) {
        if (mine != theirs) spdlog::debug(fmt::runtime(text), mine, theirs);
    };
    diff("measurement_number diff: {0} - {1}", measurement_number, other->measurement_number);
    diff("measuree_id diff: {0} - {1}", measuree_id, other->measuree_id);
    diff("measurer_id diff: {0} - {1}", measurer_id, other->measurer_id);
    diff("measuring_length diff: {0} - {1}", measuring_length, other->measuring_length);
    diff("x_val_med diff: {0} - {1}", x_val_median, other->x_val_median);
    diff("x_val_avg diff: {0} - {1}", x_val_avg, other->x_val_avg);
    diff("all_val_med diff: {0} - {1}", all_val_median, other->all_val_median);
    diff("all_val_avg diff: {0} - {1}", all_val_avg, other->all_val_avg);
    if (values.size() != other->values.size())
        spdlog::debug("values.size() diff: {0} - {1}", values.size(), other->values.size());
    // Only the common prefix is compared, and only the first differing index is logged.
    const std::size_t shorter = std::min(values.size(), other->values.size());
    for (std::size_t i = 0; i < shorter; ++i) {
        if (values[i] != other->values[i]) {
            spdlog::error("values (binary) start to differ at index {0}", i);
            break;
        }
    }
    spdlog::info("Comparing end");
    // The result carries no outcome; the differences appear only in the log.
    return 0;
}
