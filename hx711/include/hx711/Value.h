#pragma once
#include <cstdint>

namespace HX711 {

// One raw conversion of the chip: 24-bit two's complement, sign-extended.
typedef std::int32_t Value;

// The ends of the chip's range. An input beyond them does not wrap: the chip
// puts out the nearer end, so a conversion there tells only that the load was
// at or past it, not what it was.
constexpr Value minValue = -0x800000;
constexpr Value maxValue = 0x7FFFFF;
constexpr bool isSaturated(Value v) { return v == minValue || v == maxValue; }

}  // namespace HX711
