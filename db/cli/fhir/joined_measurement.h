#pragma once
#include <vector>

#include "app/records/measurement.h"

// One record for all parts of a continuous measurement (each read with its
// samples), joined as the detail view joins them: part 1's identity and start,
// the last part's end, and the statistics of all parts' samples taken
// together. Parts come in any order.
measurement join_continuous_parts(std::vector<measurement> parts);
