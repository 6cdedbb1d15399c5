#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "app/records/measurement.h"

// A weighing of `person` by themselves as one single run stores it: 5000
// samples around 70 kg over 62.5 s, with its medians and averages.
inline measurement five_thousand_samples(std::uint32_t person) {
    constexpr std::size_t sample_count = 5000;
    measurement m;
    m.measuree_id = person;
    m.measurer_id = person;
    m.measuring_length = 62'500'000;
    m.value_length = 8;
    m.values.resize(sample_count);
    for (std::size_t i = 0; i < sample_count; ++i) m.values[i] = 70000.0 + std::sin(static_cast<double>(i));
    m.value_count = sample_count;
    measurement::calc_measuring_results(&m);
    return m;
}
