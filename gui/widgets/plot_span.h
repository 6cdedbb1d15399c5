#pragma once
#include <cstddef>

// The range a plot draws its series over.
struct plot_span {
    float low = 0;
    float high = 0;
    float half() const { return (high - low) / 2; }
};

// Centred on the median of the values, `least_half` to either side at least,
// and as far as the furthest value when that lies further out; the half is
// rounded up to a whole number of `step`s, so a label of it in those steps is
// exact. Steady noise then draws nearly flat, and a real change at its true
// size. No values: the span around 0. `step` must be above 0.
plot_span span_around_median(const float* values, std::size_t count, float least_half, float step);
