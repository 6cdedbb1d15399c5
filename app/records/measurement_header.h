#pragma once
#include <cstdint>
#include <ctime>
#include <string>

// One entry of a person's measurement list: part 1 of a stored measurement.
class measurement_header {
public:
    // Rebuilds `label` as "<number> - <start %Y-%m-%d %H:%M:%S>" and returns it.
    const char* get_header_label();

    std::uint32_t id = 0;
    std::uint32_t measurement_number = 0;
    std::uint32_t measuree_id = 0;
    tm measuring_start{};
    // The measurement's weight in grams: the median of all its samples, of
    // every part of a continuous one (as its detail and the export show it).
    double median = 0;
    std::string label;
};
