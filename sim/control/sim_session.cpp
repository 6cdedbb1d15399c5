/*
 * Decides whether a station may open its control channel, and sets up the simulated SPI devices
 * and the device commands for one run. Commands are registered on the channel only when a socket
 * path is given, and the channel listens only once start_channel is called.
 */
#include "sim/control/sim_session.h"

#include "sim/control/device_commands.h"
#include "spi/spi_peripheral.h"

namespace {

// rfind from position 0 matches only at the start, so this is a prefix test.
bool is_simulated(const std::string& dev) { return dev.rfind(k_sim_spi_prefix, 0) == 0; }

}  // namespace

bool control_channel_allowed(const std::string& kb_dev, const std::string& rfid_dev, const std::string& gpiochip,
                             bool on_real_devices) {
    return on_real_devices || is_simulated(kb_dev) || is_simulated(rfid_dev) || gpiochip == "sim";
}

sim_session::sim_session(const std::string& kb_dev, const std::string& rfid_dev, const std::string& control_socket)
    : socket(control_socket) {
    // One simulated path is enough to create both the simulated keypad and the card reader.
    if (is_simulated(kb_dev) || is_simulated(rfid_dev)) devices = std::make_unique<sim_spi_devices>();
    if (!socket.empty())
        add_device_commands(control, devices ? devices->keypad : nullptr, devices ? devices->rc522 : nullptr);
}

sim_session::~sim_session() { control.stop(); }

void sim_session::start_channel() {
    if (!socket.empty()) control.start(socket);
}
