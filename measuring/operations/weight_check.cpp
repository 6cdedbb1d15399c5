/*
 * Decides whether one run's samples are a weight worth storing, and picks the error screen when
 * they are not. judge_weight checks for saturated samples before it looks at the median, so an
 * out-of-range run is refused before any weight test. show_refusal turns that verdict into a
 * screen and shows nothing for a weight.
 */
#include "measuring/operations/weight_check.h"

#include <hx711/Utility.h>

#include "measuring/operations/measuring_log.h"
#include "measuring/operations/run_context.h"

weight_verdict judge_weight(std::size_t saturated, const std::vector<double>& grams, int least_grams) {
    // Out of range first: a load beyond the negative end would otherwise pass for an empty scale.
    if (saturated > 0) {
        measuring_log.error(
            "hx711_measurement: {0} of {1} samples at the limit of the scale's range: the load is outside it; "
            "not stored.",
            saturated, grams.size());
        return weight_verdict::out_of_range;
    }
    // With a threshold of zero or less, or no samples at all, the run is accepted without
    // computing a median.
    if (least_grams <= 0 || grams.empty()) return weight_verdict::weight;
    // The library's median takes a non-const pointer, so it is given a copy and the caller's grams
    // stay as they were.
    std::vector<double> copy = grams;
    const double median = HX711::Utility::median(&copy);
    // With a least weight of 5 g, a median of 4.9 is refused and a median of 5.0 is stored.
    if (median >= least_grams) return weight_verdict::weight;
    measuring_log.info(
        "hx711_measurement: median {0:.1f} g is below the least weight of {1} g: nothing on the scale; "
        "not stored.",
        median, least_grams);
    return weight_verdict::nothing_on_scale;
}

void show_refusal(const run_context& ctx, weight_verdict verdict) {
    if (verdict == weight_verdict::out_of_range)
        ctx.show_error("ERR_HX_OUT_OF_RANGE", "ERR_HX_OUT_OF_RANGE_DESC");
    else if (verdict == weight_verdict::nothing_on_scale)
        ctx.show_error("ERR_S2_NOTHING_ON_SCALE", "ERR_S2_NOTHING_ON_SCALE_DESC");
}
