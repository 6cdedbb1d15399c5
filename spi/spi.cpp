/*
 * Wraps one spidev node in the SPI class. The constructor copies the path and settings. begin
 * opens the node through open_spi_node and pushes mode, word size and clock to it. Each transfer
 * is one SPI_IOC_MESSAGE(1) ioctl on that node. Each setting is written, then read back, and the
 * object keeps the read-back value, so config holds what the driver accepted. A failed begin or
 * setConfig drops the node and clears opened, and every transfer checks opened first.
 */
#include "spi/spi.h"

#include <linux/spi/spidev.h>

#include <cerrno>
#include <cstring>

#include "spi/spi_node.h"

namespace {

// Every field is set here because spi_config_t's own defaults leave bits and speed at 0.
spi_config_t default_config() {
    spi_config_t c;
    c.mode = 0;
    c.bits = 8;
    c.speed = 1000000;
    c.delay = 0;
    return c;
}

// The copy lets the caller's string go away after construction. A null path stays null, so begin
// then returns false without opening anything.
std::unique_ptr<char[]> copy_path(const char* path) {
    if (path == nullptr) return nullptr;
    const size_t n = std::strlen(path) + 1;
    auto copy = std::make_unique<char[]>(n);
    std::memcpy(copy.get(), path, n);
    return copy;
}

}  // namespace

SPI::SPI(const char* path, spi_config_t* cfg) : device(copy_path(path)), config(cfg ? *cfg : default_config()) {}

SPI::SPI(const char* path) : device(copy_path(path)), config(default_config()) {}

SPI::~SPI() = default;

// Works on a copy, so the caller's value changes only when both the write and the read-back
// succeed. The stored result is whatever the read returns, even if it differs from what was
// written.
template <typename T>
bool SPI::write_then_read(unsigned long wr, unsigned long rd, T& value) {
    T v = value;
    if (node->ioctl(wr, &v) < 0) return false;
    if (node->ioctl(rd, &v) < 0) return false;
    value = v;
    return true;
}

// The && stops at the first setting that fails, so later settings are not sent at all.
bool SPI::apply_config() {
    return write_then_read(SPI_IOC_WR_MODE, SPI_IOC_RD_MODE, config.mode) &&
           write_then_read(SPI_IOC_WR_BITS_PER_WORD, SPI_IOC_RD_BITS_PER_WORD, config.bits) &&
           write_then_read(SPI_IOC_WR_MAX_SPEED_HZ, SPI_IOC_RD_MAX_SPEED_HZ, config.speed);
}

// Calling this on an already open object does nothing and returns true. On a configuration failure
// the node is reset, which closes it, so begin can be tried again.
bool SPI::begin() {
    if (opened) return true;
    if (!device) return false;
    node = open_spi_node(device.get());
    if (!node) return false;
    if (!apply_config()) {
        node.reset();
        return false;
    }
    fd = node->descriptor();
    opened = true;
    return true;
}

// The settings are stored even when the object is closed, so the next begin applies them. On an
// open object, a rejected setting closes the node and sets fd back to -1.
bool SPI::setConfig(spi_config_t* cfg) {
    if (cfg == nullptr) return false;
    config = *cfg;
    if (!opened) return false;
    if (apply_config()) return true;
    node.reset();
    fd = -1;
    opened = false;
    return false;
}

// Unlike setConfig, these refuse a closed object, and they leave an open one open when the driver
// rejects the value.
bool SPI::setMode(uint8_t mode) {
    if (!opened) return false;
    uint8_t v = mode;
    if (!write_then_read(SPI_IOC_WR_MODE, SPI_IOC_RD_MODE, v)) return false;
    config.mode = v;
    return true;
}

bool SPI::setBitPerWord(uint8_t bits) {
    if (!opened) return false;
    uint8_t v = bits;
    if (!write_then_read(SPI_IOC_WR_BITS_PER_WORD, SPI_IOC_RD_BITS_PER_WORD, v)) return false;
    config.bits = v;
    return true;
}

bool SPI::setSpeed(uint32_t speed) {
    if (!opened) return false;
    uint32_t v = speed;
    if (!write_then_read(SPI_IOC_WR_MAX_SPEED_HZ, SPI_IOC_RD_MAX_SPEED_HZ, v)) return false;
    config.speed = v;
    return true;
}

// When closed, this returns -1 with errno EBADF, as a closed descriptor would, so callers check
// one negative result either way. A uint8_t length caps a message at 255 bytes.
int SPI::message(uint8_t* tx, uint8_t* rx, uint8_t length) {
    if (!opened) {
        errno = EBADF;
        return -1;
    }
    spi_ioc_transfer t;
    std::memset(&t, 0, sizeof t);  // device settings apply; chip select released afterwards
    t.tx_buf = reinterpret_cast<uintptr_t>(tx);
    t.rx_buf = reinterpret_cast<uintptr_t>(rx);
    t.len = length;
    return node->ioctl(SPI_IOC_MESSAGE(1), &t);
}

int SPI::xfer(uint8_t* tx, uint8_t tx_length, uint8_t* rx, uint8_t /*rx_length*/) { return message(tx, rx, tx_length); }

int SPI::write(uint8_t* tx, uint8_t length) { return message(tx, nullptr, length); }

int SPI::read(uint8_t* rx, uint8_t length) { return message(nullptr, rx, length); }
