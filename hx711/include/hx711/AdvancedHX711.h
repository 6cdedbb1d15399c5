#pragma once
#include <hx711/AbstractScale.h>
#include <hx711/GpioLines.h>
#include <hx711/HX711.h>
#include <hx711/Rate.h>
#include <hx711/Watcher.h>
#include <hx711/export.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace HX711 {

// A scale whose conversions are gathered by a background Watcher: the caller
// sleeps until values arrive instead of polling the chip.
class HX711_EXPORT AdvancedHX711 : public AbstractScale, public HX711 {
public:
    // Unit gram; reference unit and offset unchecked. Throws GpioException.
    AdvancedHX711(int dataPin, int clockPin, Value refUnit, Value offset, Rate rate);
    AdvancedHX711(std::unique_ptr<GpioLines> lines, Value refUnit, Value offset, Rate rate);

    // Waits for `samples` conversions (no time limit), returned in the order
    // they were converted. Throws std::range_error for 0.
    std::vector<Value> getValues(std::size_t samples) override;
    // Everything converted until `maxWait` has passed, in order; maybe nothing.
    std::vector<Value> getValues(std::chrono::nanoseconds maxWait) override;
    ~AdvancedHX711() override;

protected:
    // Subclasses may install a watcher of their own kind. Its thread calls the
    // chip's virtual waitReady, so a subclass ends it (watcher.reset()) in its
    // own destructor, before the base destructors change the object's type.
    std::unique_ptr<Watcher> watcher;
};

}  // namespace HX711
