/*
 * Attaches both simulated peripherals by name on construction and detaches them when destroyed.
 */
#include "sim/spi/sim_spi_devices.h"

sim_spi_devices::sim_spi_devices() {
    attach_spi_peripheral("keypad", keypad);
    attach_spi_peripheral("rc522", rc522);
}

sim_spi_devices::~sim_spi_devices() {
    detach_spi_peripheral("keypad");
    detach_spi_peripheral("rc522");
}
