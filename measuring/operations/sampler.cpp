/*
 * Runs one sampling call on the run's scale controller and brackets it with two wall-clock
 * instants, so callers get both the values and the call's timing. The three public functions
 * differ only in the lambda they hand to watched_sampling: a count of samples, a duration, or one
 * part of a continuous series. watched_sampling keeps a watchdog alive for exactly the length of
 * the call and tells the context when sampling began and ended.
 */
#include "measuring/operations/sampler.h"

#include <chrono>
#include <cstdint>

#include "measuring/operations/measuring_log.h"
#include "measuring/operations/measuring_watchdog.h"
#include "measuring/operations/run_context.h"
#include "measuring/scale/custom_hx711.h"

namespace {

std::int64_t wall_clock_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Runs `sample(scale)` between the two instants it returns. The watchdog
// follows the call through the controller's published progress.
template <typename Sample>
sampling watched_sampling(const run_context& ctx, std::optional<std::int64_t> start_at, Sample sample) {
    // A stop that is already requested returns an empty sampling with both instants at 0, before
    // any watchdog exists or the scale is touched.
    if (ctx.stop_requested()) return {};
    custom_hx711& scale = ctx.scale();
    sampling out;
    {
        // The watchdog lives only inside this block, so it is gone before "ENDING measuring" is
        // logged.
        measuring_watchdog watchdog(ctx, scale);
        measuring_log.debug("STARTING measuring");
        // A continuing part takes the previous part's end instant as its start, so the spans of
        // consecutive parts join without a gap.
        out.start_ns = start_at ? *start_at : wall_clock_now_ns();
        ctx.note_sampling_began(out.start_ns);
        out.values = sample(scale);
        out.end_ns = wall_clock_now_ns();
        ctx.note_sampling_ended(out.end_ns);
    }
    measuring_log.debug("ENDING measuring");
    return out;
}

}  // namespace

sampling hx711_values_samples(const run_context& ctx, int samples) {
    // Only runs that are not continuing log the start line.
    if (!ctx.continuing()) measuring_log.info("Starting HX711 measuring for {0} samples.", samples);
    return watched_sampling(ctx, std::nullopt, [samples](custom_hx711& scale) {
        return scale.getValues(static_cast<std::size_t>(samples), nullptr);
    });
}

sampling hx711_values_timeout(const run_context& ctx, int seconds) {
    measuring_log.info("Starting HX711 measuring for {0} seconds.", seconds);
    return watched_sampling(ctx, std::nullopt, [seconds](custom_hx711& scale) {
        return scale.getValues(std::chrono::nanoseconds(std::chrono::seconds(seconds)), nullptr);
    });
}

sampling hx711_values_part(const run_context& ctx, int samples, std::optional<std::int64_t> continue_from_ns) {
    if (!ctx.continuing()) measuring_log.info("Starting HX711 measuring for {0} samples.", samples);
    // Only whether an end instant was given reaches the controller; the instant itself becomes
    // this part's start.
    const bool continuing = continue_from_ns.has_value();
    return watched_sampling(ctx, continue_from_ns, [samples, continuing](custom_hx711& scale) {
        return scale.getSeriesValues(static_cast<std::size_t>(samples), nullptr, continuing);
    });
}
