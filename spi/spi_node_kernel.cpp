/*
 * Opens spi_node objects. A path that starts with k_sim_spi_prefix goes to the simulated node with
 * the prefix cut off, so "sim:keypad" looks up "keypad". Any other path is opened as a kernel
 * device, and the node owns that descriptor and closes it on destruction.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "spi/spi_node.h"
#include "spi/spi_node_sim.h"
#include "spi/spi_peripheral.h"

namespace {

class kernel_spi_node final : public spi_node {
public:
    explicit kernel_spi_node(int fd) : fd_(fd) {}
    ~kernel_spi_node() override { ::close(fd_); }
    kernel_spi_node(const kernel_spi_node&) = delete;
    kernel_spi_node& operator=(const kernel_spi_node&) = delete;

    int ioctl(unsigned long request, void* arg) override { return ::ioctl(fd_, request, arg); }
    int descriptor() const override { return fd_; }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<spi_node> open_spi_node(const char* path) {
    const size_t prefix = std::strlen(k_sim_spi_prefix);
    if (std::strncmp(path, k_sim_spi_prefix, prefix) == 0) return open_sim_spi_node(path + prefix);
    // O_CLOEXEC keeps the descriptor from passing into programs started by exec.
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<kernel_spi_node>(fd);
}
