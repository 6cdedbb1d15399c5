#pragma once
#include <hx711/Value.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "measuring/operations/run_store.h"

class run_context;

// What one sampling call gave: its values and the wall-clock instants
// (nanoseconds since the epoch) just before and just after it. A stop
// requested before the call begins yields no values and no instants.
struct sampling {
    std::vector<HX711::Value> values;
    std::int64_t start_ns = 0;
    std::int64_t end_ns = 0;

    run_span span() const { return span_between(start_ns, end_ns); }
    // Whole milliseconds between the two instants.
    int milliseconds() const { return static_cast<int>((end_ns - start_ns) / 1'000'000); }
};

// One sampling call of an operation on its scale controller, followed by a
// watchdog that publishes the live view. A stop requested while it samples
// makes it return what it has.

// Until `samples` values arrived.
sampling hx711_values_samples(const run_context& ctx, int samples);
// Until `seconds` have passed.
sampling hx711_values_timeout(const run_context& ctx, int seconds);
// One part of a continuous run: `samples` values. The first part starts the
// collection; a part continuing from the previous one's end instant
// (`continue_from_ns`) takes up where it ended, so no conversion between
// parts is lost. The collection runs on after each part until the
// controller's stop_reading().
sampling hx711_values_part(const run_context& ctx, int samples, std::optional<std::int64_t> continue_from_ns);
