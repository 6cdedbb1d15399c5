#pragma once
#include <cstdint>
#include <memory>

#include "spi/spi_config.h"

class spi_node;

// Owner of one spidev device node (or of a "sim:NAME" peripheral, see
// spi_node.h). Opens the node, applies mode, word size and clock, and runs
// single-message transfers of up to 255 bytes. No lock: one thread uses it.
// Nothing is logged here; failures are false or negative results.
class SPI {
public:
    // Copies `path` and `config`; a null config gives mode 0, 8 bits, 1 MHz.
    SPI(const char* path, spi_config_t* config);
    // Path only: the defaults above apply until setConfig.
    explicit SPI(const char* path);
    ~SPI();
    SPI(const SPI&) = delete;
    SPI& operator=(const SPI&) = delete;

    // True when open and configured (also when it already was). A failure
    // leaves the object closed and reusable.
    bool begin();
    // Stores the settings; true only when they were applied to an open device.
    // A driver error closes the device.
    bool setConfig(spi_config_t* config);
    // One setting on the open device; the read-back value is kept on success.
    bool setMode(uint8_t mode);
    bool setBitPerWord(uint8_t bits);
    bool setSpeed(uint32_t speed);

    // Full duplex: tx_length bytes out of `tx` and into `rx` (rx_length is not
    // used; `rx` must hold tx_length bytes). Result: bytes transferred, or
    // negative on error (also when not open).
    int xfer(uint8_t* tx, uint8_t tx_length, uint8_t* rx, uint8_t rx_length);
    int write(uint8_t* tx, uint8_t length);
    // Receive only; the bus clocks out zeros.
    int read(uint8_t* rx, uint8_t length);

    bool is_open() const { return opened; }
    const spi_config_t& get_config() const { return config; }
    const char* get_device() const { return device.get(); }

private:
    bool apply_config();
    int message(uint8_t* tx, uint8_t* rx, uint8_t length);
    template <typename T>
    bool write_then_read(unsigned long wr, unsigned long rd, T& value);

    std::unique_ptr<char[]> device;
    int fd = -1;
    spi_config_t config;
    bool opened = false;
    std::unique_ptr<spi_node> node;
};
