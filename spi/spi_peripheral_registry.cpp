/*
 * Keeps the name-to-peripheral map behind one mutex. A function-local static creates the registry
 * on first use, so attach, detach and find can run on any thread. Attach overwrites, detach of an
 * absent name does nothing, and find returns null for an absent name.
 */
#include <map>
#include <mutex>

#include "spi/spi_peripheral.h"

namespace {

struct registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<spi_peripheral>> peripherals;
};

registry& the_registry() {
    static registry r;
    return r;
}

}  // namespace

void attach_spi_peripheral(const std::string& name, std::shared_ptr<spi_peripheral> peripheral) {
    auto& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.peripherals[name] = std::move(peripheral);
}

void detach_spi_peripheral(const std::string& name) {
    auto& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.peripherals.erase(name);
}

std::shared_ptr<spi_peripheral> find_spi_peripheral(const std::string& name) {
    auto& r = the_registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.peripherals.find(name);
    return it == r.peripherals.end() ? nullptr : it->second;
}
