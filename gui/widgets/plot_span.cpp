/*
 * Works out the vertical range a plot is drawn over, centred on the median of its values.
 */
#include "gui/widgets/plot_span.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Takes a copy because nth_element reorders it, and it needs at least one value. For {4,1,3,2} the
// upper value is 3, the lower is the largest value before it (2), and the median is 2.5.
float median_of(std::vector<float> values) {
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    const float upper = values[middle];
    if (values.size() % 2 != 0) return upper;
    const float lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
    return lower + (upper - lower) / 2;
}

}  // namespace

plot_span span_around_median(const float* values, std::size_t count, float least_half, float step) {
    float centre = 0, reach = 0;
    if (count > 0) {
        centre = median_of(std::vector<float>(values, values + count));
        const auto [lowest, highest] = std::minmax_element(values, values + count);
        reach = std::max(centre - *lowest, *highest - centre);
    }
    // For example, median 10, values 7..14, least_half 2 and step 5 give reach 4, half 5 and a
    // span of 5..15.
    const float half = std::ceil(std::max(least_half, reach) / step) * step;
    return {centre - half, centre + half};
}
