/*
 * Checks span_around_median with a least half width of 500 g and a step of 100 g. Each case gives
 * samples with the expected low and high, and every sample must also lie inside the span it gets.
 */
#include "gui/widgets/plot_span.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Spans in grams: at least 500 g either side of the median, in steps of 100 g.
TEST(plot_span, centres_on_the_median_and_widens_only_for_a_wider_spread) {
    struct span_case {
        const char* name;
        std::vector<float> grams;
        float low, high;
    };
    // Median 70000 with the farthest sample 1234 g away rounds up to 1300, giving 68700 to 71300.
    // An even count centres on the middle two, 2.5, giving -497.5 to 502.5.
    const span_case cases[] = {
        {"a steady load's noise", {70000.1f, 69999.9f, 70000.2f, 69999.8f, 70000.0f}, 69500, 70500},
        {"a spread wider than the least", {70000, 71234, 68900, 70010, 69990}, 68700, 71300},
        {"a spread of whole steps", {70000, 70700, 69300}, 69300, 70700},
        {"a step down to a new weight", {70000, 70000, 70000, 69500, 69500}, 69500, 70500},
        {"one sample far off", {70000, 70001, 69999, 70000, 62000}, 62000, 78000},
        {"an even count", {1, 2, 3, 4}, -497.5f, 502.5f},
        {"one value", {1500}, 1000, 2000},
        {"no values", {}, -500, 500},
    };
    for (const span_case& c : cases) {
        SCOPED_TRACE(c.name);
        const plot_span span = span_around_median(c.grams.data(), c.grams.size(), 500, 100);
        EXPECT_FLOAT_EQ(span.low, c.low);
        EXPECT_FLOAT_EQ(span.high, c.high);
        for (const float g : c.grams) {
            EXPECT_GE(g, span.low);
            EXPECT_LE(g, span.high);
        }
    }
}

}  // namespace
