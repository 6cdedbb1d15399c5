/*
 * Wraps a registered peripheral in a node that answers the spidev ioctls in memory. The setting
 * requests only store and return mode, word size and clock; they never change a transfer.
 * SPI_IOC_MESSAGE(1) hands the transmit bytes to the peripheral's transfer and copies its reply
 * back. The node holds a shared_ptr, so a peripheral that is later detached or replaced stays
 * alive for nodes already open.
 */
#include "spi/spi_node_sim.h"

#include <linux/spi/spidev.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "spi/spi_peripheral.h"

namespace {

// Plays the spidev driver for a simulated peripheral: keeps the bus settings
// and turns each one-transfer message into one call of the peripheral.
class sim_spi_node final : public spi_node {
public:
    explicit sim_spi_node(std::shared_ptr<spi_peripheral> p) : peripheral(std::move(p)) {}

    // A null argument fails with EFAULT before the request is looked at. Any request not listed
    // fails with ENOTTY, as a driver does for an ioctl it does not handle.
    int ioctl(unsigned long request, void* arg) override {
        if (arg == nullptr) return fail(EFAULT);
        switch (request) {
            case SPI_IOC_WR_MODE:
                mode = *static_cast<uint8_t*>(arg);
                return 0;
            case SPI_IOC_RD_MODE:
                *static_cast<uint8_t*>(arg) = mode;
                return 0;
            case SPI_IOC_WR_BITS_PER_WORD:
                bits = *static_cast<uint8_t*>(arg);
                return 0;
            case SPI_IOC_RD_BITS_PER_WORD:
                *static_cast<uint8_t*>(arg) = bits;
                return 0;
            case SPI_IOC_WR_MAX_SPEED_HZ:
                speed = *static_cast<uint32_t*>(arg);
                return 0;
            case SPI_IOC_RD_MAX_SPEED_HZ:
                *static_cast<uint32_t*>(arg) = speed;
                return 0;
            case SPI_IOC_MESSAGE(1):
                return message(*static_cast<spi_ioc_transfer*>(arg));
            default:
                return fail(ENOTTY);
        }
    }
    int descriptor() const override { return -1; }

private:
    static int fail(int error) {
        errno = error;
        return -1;
    }

    // Zero-filled buffers of t.len bytes mean the peripheral always gets both pointers. A length
    // of 0 calls no peripheral and returns 0. The result is t.len, the count of bytes moved.
    int message(const spi_ioc_transfer& t) {
        // A missing buffer clocks out zeros or drops what comes back, as spidev does.
        std::vector<uint8_t> mosi(t.len, 0);
        std::vector<uint8_t> miso(t.len, 0);
        if (t.tx_buf != 0 && t.len > 0)
            std::memcpy(mosi.data(), reinterpret_cast<const void*>(static_cast<uintptr_t>(t.tx_buf)), t.len);
        if (t.len > 0) peripheral->transfer(mosi.data(), miso.data(), t.len);
        if (t.rx_buf != 0 && t.len > 0)
            std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(t.rx_buf)), miso.data(), t.len);
        return static_cast<int>(t.len);
    }

    std::shared_ptr<spi_peripheral> peripheral;
    // These are what the read requests return before any write. SPI::begin writes all three before
    // it reads them.
    uint8_t mode = 0;
    uint8_t bits = 8;
    uint32_t speed = 500000;
};

}  // namespace

// ENOENT for an unknown name matches what open gives for a missing device file.
std::unique_ptr<spi_node> open_sim_spi_node(const char* name) {
    auto peripheral = find_spi_peripheral(name);
    if (!peripheral) {
        errno = ENOENT;
        return nullptr;
    }
    return std::make_unique<sim_spi_node>(std::move(peripheral));
}
