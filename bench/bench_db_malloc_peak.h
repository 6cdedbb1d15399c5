#pragma once
#include <cstddef>

// Heap accounting of the whole process (our code and the client library alike):
// the benchmark binary replaces malloc and friends with counting wrappers.
namespace malloc_peak {
// Starts a new peak window at the current heap use.
void reset();
// Highest heap use since reset(), above the use at reset().
std::size_t peak_above_reset();
}  // namespace malloc_peak
