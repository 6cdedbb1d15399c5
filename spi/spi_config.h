#pragma once
#include <cstdint>

// Bus settings of one spidev device. `delay` is carried for the device's owner;
// no transfer uses it.
struct spi_config_t {
    uint8_t mode = 0;    // spidev mode byte (clock polarity and phase)
    uint8_t bits = 0;    // bits per word
    uint32_t speed = 0;  // maximum clock in Hz
    uint16_t delay = 0;  // microseconds
};
