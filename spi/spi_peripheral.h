#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A simulated device on the far end of an SPI wire. One call is one message
// with chip select held: `mosi` carries what the station clocks out (zeros for a
// read-only transfer), `miso` receives what the device clocks back. Called from
// the thread that owns the bus; implementations lock what other threads touch.
class spi_peripheral {
public:
    virtual ~spi_peripheral() = default;
    virtual void transfer(const uint8_t* mosi, uint8_t* miso, size_t length) = 0;
};

// Peripherals reachable as "sim:NAME". Attaching under a taken name replaces
// the earlier one; nodes already open keep the peripheral they opened.
void attach_spi_peripheral(const std::string& name, std::shared_ptr<spi_peripheral> peripheral);
void detach_spi_peripheral(const std::string& name);
std::shared_ptr<spi_peripheral> find_spi_peripheral(const std::string& name);

constexpr const char* k_sim_spi_prefix = "sim:";
