#pragma once
#include <memory>

// The kernel side of one open spidev node: the only place where the station's
// SPI code meets the operating system. A path "sim:NAME" opens a node backed by
// the simulated peripheral attached under NAME (see spi_peripheral.h); any other
// path opens the kernel device. Both answer the same spidev ioctls.
class spi_node {
public:
    virtual ~spi_node() = default;
    // As ioctl(2) on the node: the request's result, or -1 with errno set.
    virtual int ioctl(unsigned long request, void* arg) = 0;
    // The kernel descriptor, or -1 for a simulated node.
    virtual int descriptor() const = 0;
};

// Null with errno set when the node cannot be opened.
std::unique_ptr<spi_node> open_spi_node(const char* path);
