#pragma once
#include <cstdint>

namespace HX711 {

// Conversion rate of the chip, fixed by its RATE pin on the board; the driver
// only needs to know what to expect (settling time, conversion period).
enum class Rate : std::uint8_t {
    HZ_10 = 0,
    HZ_80 = 1,
    OTHER = 2,
};

}  // namespace HX711
