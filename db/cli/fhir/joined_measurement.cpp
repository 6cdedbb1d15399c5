#include "db/cli/fhir/joined_measurement.h"

#include <algorithm>

measurement join_continuous_parts(std::vector<measurement> parts) {
    std::sort(parts.begin(), parts.end(),
              [](const measurement& a, const measurement& b) { return a.measurement_part < b.measurement_part; });
    // The station's own join: one weight for the weighing wherever it is shown.
    measurement joined;
    measurement::prepare_continuous_to_picked(parts, &joined);
    return joined;
}
