#pragma once
#include <cstdint>

namespace HX711 {

// One raw conversion of the chip: 24-bit two's complement, sign-extended.
typedef std::int32_t Value;

}  // namespace HX711
