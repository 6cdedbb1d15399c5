/*
 * A scale that reads the chip from the calling thread. Both constructors end in the one taking
 * lines, which calls connect() to power-cycle the chip and start its settling time before any
 * read. getValues spins on isReady without sleeping, and drops any read for which tryReadValue
 * returns empty.
 */
#include <hx711/GpiodLines.h>
#include <hx711/SimpleHX711.h>

#include <stdexcept>

namespace HX711 {

SimpleHX711::SimpleHX711(int dataPin, int clockPin, Value refUnit, Value offset_, Rate rate)
    : SimpleHX711(openGpiodLines(defaultGpioChip, dataPin, clockPin), refUnit, offset_, rate) {}

SimpleHX711::SimpleHX711(std::unique_ptr<GpioLines> lines, Value refUnit, Value offset_, Rate rate)
    : AbstractScale(Mass::Unit::G, refUnit, offset_), HX711(std::move(lines), rate) {
    // Both bases are fully built here, so the lines exist and are open.
    connect();
}

SimpleHX711::~SimpleHX711() = default;

std::vector<Value> SimpleHX711::getValues(std::size_t samples) {
    if (samples == 0) throw std::range_error("samples must be at least 1");
    std::vector<Value> result;
    result.reserve(samples);
    // Only returned values count, so a first call can last at least the settling time, for example
    // 400 ms at 10 Hz.
    while (result.size() < samples) {
        while (!isReady()) {
        }
        if (auto v = tryReadValue()) result.push_back(*v);
    }
    return result;
}

std::vector<Value> SimpleHX711::getValues(std::chrono::nanoseconds maxWait) {
    std::vector<Value> result;
    const auto deadline = std::chrono::steady_clock::now() + maxWait;
    // A maxWait of zero or less returns an empty vector at once.
    while (std::chrono::steady_clock::now() < deadline) {
        if (!isReady()) continue;
        if (auto v = tryReadValue()) result.push_back(*v);
    }
    return result;
}

}  // namespace HX711
