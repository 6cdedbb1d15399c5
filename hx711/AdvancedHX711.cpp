/*
 * A scale whose samples come from a background watcher. Each read clears the watcher's buffer,
 * lets it watch, collects values by count or until a deadline, then pauses it.
 */
#include <hx711/AdvancedHX711.h>
#include <hx711/GpiodLines.h>

#include <stdexcept>

namespace HX711 {

AdvancedHX711::AdvancedHX711(int dataPin, int clockPin, Value refUnit, Value offset_, Rate rate)
    : AdvancedHX711(openGpiodLines(defaultGpioChip, dataPin, clockPin), refUnit, offset_, rate) {}

AdvancedHX711::AdvancedHX711(std::unique_ptr<GpioLines> lines, Value refUnit, Value offset_, Rate rate)
    : AbstractScale(Mass::Unit::G, refUnit, offset_), HX711(std::move(lines), rate) {
    // getValues uses the watcher without checking for null, so it is created and started here
    // before connect.
    watcher = std::make_unique<Watcher>(this);
    watcher->begin();
    connect();
}

// The watcher was given this object, so it is released before the bases it reads through are
// destroyed.
AdvancedHX711::~AdvancedHX711() { watcher.reset(); }

std::vector<Value> AdvancedHX711::getValues(std::size_t samples) {
    if (samples == 0) throw std::range_error("samples must be at least 1");
    std::vector<Value> result;
    {
        std::lock_guard<std::mutex> lock(watcher->valuesMutex);
        // Values buffered before this call belong to an earlier moment, so they are dropped.
        watcher->values.clear();
    }
    watcher->watch();
    result.reserve(samples);
    while (result.size() < samples) {
        std::unique_lock<std::mutex> lock(watcher->valuesMutex);
        watcher->waitForValues(lock, std::nullopt, false);
        // Takes only as many values as are still needed: with 10 asked for and 4 buffered, 4 move
        // and 6 remain.
        watcher->values.moveOldestTo(result, samples - result.size());
    }
    watcher->pause();
    return result;
}

std::vector<Value> AdvancedHX711::getValues(std::chrono::nanoseconds maxWait) {
    std::vector<Value> result;
    {
        std::lock_guard<std::mutex> lock(watcher->valuesMutex);
        watcher->values.clear();
    }
    watcher->watch();
    const auto deadline = std::chrono::steady_clock::now() + maxWait;
    while (std::chrono::steady_clock::now() < deadline) {
        std::unique_lock<std::mutex> lock(watcher->valuesMutex);
        watcher->waitForValues(lock, deadline, false);
        // Everything buffered is kept. The result may be empty, which read reports as an error.
        watcher->values.moveAllTo(result);
    }
    watcher->pause();
    return result;
}

}  // namespace HX711
