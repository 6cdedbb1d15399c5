#include "measuring/operations/scale_timing.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/dictionary/dictionary.h"
#include "app/logging/module_log.h"
#include "measuring/operations/run_context.h"
#include "measuring/operations/run_lifecycle.h"
#include "measuring/operations/sampler.h"

namespace {

// The tests' result lines are written under this name.
constexpr module_log scale_test_log{"app_config.cpp"};

// Call k (0..9) of a test: five calls of the base size, then 1 to 5 times the base.
int call_size(int base, std::size_t k) { return k < 5 ? base : base * static_cast<int>(k - 4); }

// Best and worst (or least and most) of the first five calls: only calls that
// ran to their planned size count.
struct extremes {
    std::optional<int> low, high;
    void take(int value) {
        low = std::min(low.value_or(value), value);
        high = std::max(high.value_or(value), value);
    }
};

// Whole seconds and tenths of `ms`, as "0.7".
std::string seconds_text(int ms) { return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100); }

}  // namespace

// The stop key ends a test: the call it cuts short shows what it read, and the
// calls not made are marked as not measured.
void threaded_count_test(const run_context& ctx, int base_samples) {
    const run_lifecycle life(ctx);
    timing_result result;
    result.which = timing_result::table::samples;
    auto& lines = result.lines;
    extremes first_five;
    std::size_t k = 0;
    try {
        for (; k < lines.size() && !ctx.stop_requested(); ++k) {
            const int planned = call_size(base_samples, k);
            const sampling call = hx711_values_samples(ctx, planned);
            const int samples = static_cast<int>(call.values.size());
            if (samples == 0) break;  // stopped before its first sample
            const int ms = call.milliseconds();
            lines[k].value = ms;
            lines[k].text = "Smps: " + std::to_string(samples) + " - " + std::to_string(ms) + " ms";
            scale_test_log.warn("test_hx_samples - samples: {0} - time {1} ms", samples, ms);
            if (k < 5 && samples == planned) first_five.take(ms);
        }
    } catch (const std::exception& e) {
        life.fail(e.what());
    }
    for (; k < lines.size(); ++k) {
        const int planned = call_size(base_samples, k);
        lines[k].text = "Smps: " + std::to_string(planned) + " - " + get_localized_text("SCREEN_6_NOT_MEASURED");
        scale_test_log.warn("test_hx_samples - samples: {0} - not measured", planned);
    }
    // The longest time is the worst.
    if (first_five.high) {
        scale_test_log.warn("test_hx_samples - worst time - samples: {0} - time {1} ms", base_samples,
                            *first_five.high);
        scale_test_log.warn("test_hx_samples - best time - samples: {0} - time {1} ms", base_samples, *first_five.low);
    } else {
        scale_test_log.warn("test_hx_samples - worst and best time - samples: {0} - not measured", base_samples);
    }
    ctx.hand_over(std::move(result));
    life.end();
}

void threaded_time_test(const run_context& ctx, int base_seconds) {
    const run_lifecycle life(ctx);
    timing_result result;
    result.which = timing_result::table::time;
    auto& lines = result.lines;
    extremes first_five;
    std::size_t k = 0;
    try {
        for (; k < lines.size() && !ctx.stop_requested(); ++k) {
            const int planned = call_size(base_seconds, k);
            const sampling call = hx711_values_timeout(ctx, planned);
            const int samples = static_cast<int>(call.values.size());
            // A call the stop key prevented returns nothing and times nothing.
            if (samples == 0 && ctx.stop_requested()) break;
            const int ms = call.milliseconds();
            const bool cut_short = ctx.stop_requested() && ms < planned * 1000;
            const std::string seconds = cut_short ? seconds_text(ms) : std::to_string(planned);
            lines[k].value = samples;
            lines[k].text = "In: " + seconds + "s - " + std::to_string(samples) + " samples";
            scale_test_log.warn("test_hx_timeout - timeout: {0} s - samples {1}", seconds, samples);
            if (k < 5 && !cut_short) first_five.take(samples);
        }
    } catch (const std::exception& e) {
        life.fail(e.what());
    }
    for (; k < lines.size(); ++k) {
        const int planned = call_size(base_seconds, k);
        lines[k].text = "In: " + std::to_string(planned) + "s - " + get_localized_text("SCREEN_6_NOT_MEASURED");
        scale_test_log.warn("test_hx_timeout - timeout: {0} s - not measured", planned);
    }
    if (first_five.low) {
        scale_test_log.warn("test_hx_timeout - least samples - timeout: {0} s - samples {1}", base_seconds,
                            *first_five.low);
        scale_test_log.warn("test_hx_timeout - most samples - timeout: {0} s - samples {1}", base_seconds,
                            *first_five.high);
    } else {
        scale_test_log.warn("test_hx_timeout - least and most samples - timeout: {0} s - not measured", base_seconds);
    }
    ctx.hand_over(std::move(result));
    life.end();
}
