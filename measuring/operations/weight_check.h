#pragma once
#include <cstddef>
#include <vector>

class run_context;

// Whether what a measuring run sampled is a weight to store. Tare and
// calibration read the empty scale on purpose and check only the range.
enum class weight_verdict {
    weight,            // store it
    out_of_range,      // samples at a limit of the chip's range: the load is unknown
    nothing_on_scale,  // the median is below the least weight: nothing was weighed
};

// `saturated` of the samples (as counted by the scale controller) were at a
// limit of the chip's range; `grams` are all of them, calibrated. A
// `least_grams` of 0 or less weighs anything. Logs why a run is refused.
weight_verdict judge_weight(std::size_t saturated, const std::vector<double>& grams, int least_grams);

// The error screen for a refused run; nothing for a weight.
void show_refusal(const run_context& ctx, weight_verdict verdict);
