#pragma once
#include <hx711/GpioLines.h>
#include <hx711/export.h>

#include <memory>
#include <string>

namespace HX711 {

// The lines `dataPin` (input, falling edges watched) and `clockPin` (output,
// starting low) of the GPIO character device `chipPath`, through libgpiod.
// Throws GpioException naming the chip or line that could not be set up.
HX711_EXPORT std::unique_ptr<GpioLines> openGpiodLines(const std::string& chipPath, int dataPin, int clockPin);

// Where the lines live unless told otherwise.
constexpr const char* defaultGpioChip = "/dev/gpiochip0";

}  // namespace HX711
