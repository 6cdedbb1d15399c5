#pragma once
#include <memory>
#include <string>

#include "sim/control/control_channel.h"
#include "sim/spi/sim_spi_devices.h"

// The control channel presses keys and taps cards, so it belongs to a station
// with a simulated device (a "sim:" SPI path or the "sim" gpiochip), or to a
// test rig on real devices that asks for it.
bool control_channel_allowed(const std::string& kb_dev, const std::string& rfid_dev, const std::string& gpiochip,
                             bool on_real_devices);

// The simulated side of a station run: the simulated keypad and card reader
// when a device path asks for "sim:", and the control channel with the device
// commands when a socket is named. Lives for the whole run; more commands may be
// added to channel() before start_channel.
class sim_session {
public:
    sim_session(const std::string& kb_dev, const std::string& rfid_dev, const std::string& control_socket);
    ~sim_session();
    sim_session(const sim_session&) = delete;
    sim_session& operator=(const sim_session&) = delete;

    control_channel& channel() { return control; }
    // The simulated keypad and card reader; null when no device is simulated.
    sim_spi_devices* simulated_devices() const { return devices.get(); }
    // Listens when a socket was named; a failure is logged and the station runs on without it.
    void start_channel();

private:
    std::unique_ptr<sim_spi_devices> devices;
    std::string socket;
    control_channel control;
};
