#pragma once
#include <memory>

#include "sim/spi/sim_keypad.h"
#include "sim/spi/sim_rc522.h"

// The simulated keypad and card reader, attached as "sim:keypad" and
// "sim:rc522" while this object lives.
class sim_spi_devices {
public:
    sim_spi_devices();
    ~sim_spi_devices();
    sim_spi_devices(const sim_spi_devices&) = delete;
    sim_spi_devices& operator=(const sim_spi_devices&) = delete;

    const std::shared_ptr<sim_keypad> keypad = std::make_shared<sim_keypad>();
    const std::shared_ptr<sim_rc522> rc522 = std::make_shared<sim_rc522>();
};
