#include "db/cli/fhir/joined_measurement.h"

#include <algorithm>

measurement join_continuous_parts(std::vector<measurement> parts) {
    std::sort(parts.begin(), parts.end(),
              [](const measurement& a, const measurement& b) { return a.measurement_part < b.measurement_part; });
    measurement joined;
    measurement::prepare_continuous_to_picked(parts, &joined);
    joined.values.clear();
    for (const measurement& part : parts)
        joined.values.insert(joined.values.end(), part.values.begin(), part.values.end());
    joined.value_count = static_cast<std::uint32_t>(joined.values.size());
    // Without samples (rows stored without them) the parts' mean statistics stay.
    if (!joined.values.empty()) measurement::calc_measuring_results(&joined);
    return joined;
}
