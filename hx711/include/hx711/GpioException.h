#pragma once
#include <hx711/export.h>

#include <stdexcept>
#include <string>

namespace HX711 {

// The GPIO chip or one of its lines could not be set up or driven.
class HX711_EXPORT GpioException : public std::runtime_error {
public:
    explicit GpioException(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace HX711
