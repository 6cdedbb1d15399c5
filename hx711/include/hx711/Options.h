#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace HX711 {

enum class StrategyType : std::uint8_t {
    Samples = 0,
    Time = 1,
};

enum class ReadType : std::uint8_t {
    Median = 0,
    Average = 1,
};

// How one reading is taken: a number of samples or a span of time, reduced by
// median or average.
struct Options {
    StrategyType strategy = StrategyType::Samples;
    ReadType readType = ReadType::Median;
    std::size_t samples = 3;
    std::chrono::nanoseconds timeout{0};

    Options() = default;
    Options(std::size_t count, ReadType type) : readType(type), samples(count) {}
    Options(std::chrono::nanoseconds duration, ReadType type)
        : strategy(StrategyType::Time), readType(type), samples(0), timeout(duration) {}
};

}  // namespace HX711
