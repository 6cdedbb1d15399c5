#pragma once
#include <hx711/AbstractScale.h>
#include <hx711/GpioLines.h>
#include <hx711/HX711.h>
#include <hx711/Rate.h>
#include <hx711/export.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace HX711 {

// A scale that reads the chip in the calling thread, polling it without
// sleeping: lowest latency, one busy core while it reads.
class HX711_EXPORT SimpleHX711 : public AbstractScale, public HX711 {
public:
    // Unit gram; reference unit and offset unchecked. Throws GpioException.
    SimpleHX711(int dataPin, int clockPin, Value refUnit, Value offset, Rate rate);
    SimpleHX711(std::unique_ptr<GpioLines> lines, Value refUnit, Value offset, Rate rate);

    // Throws std::range_error for 0; no time limit.
    std::vector<Value> getValues(std::size_t samples) override;
    std::vector<Value> getValues(std::chrono::nanoseconds maxWait) override;
    ~SimpleHX711() override;
};

}  // namespace HX711
