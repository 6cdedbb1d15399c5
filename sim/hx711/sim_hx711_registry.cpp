/*
 * Keeps a weak handle to the most recently opened simulated chip, guarded by a mutex, so another
 * thread can reach that chip while the driver's lines own it.
 */
#include "sim/hx711/sim_hx711_registry.h"

#include <mutex>

#include "sim/hx711/sim_gpio_lines.h"

namespace {

std::mutex registry_mutex;
std::weak_ptr<sim_hx711> active;

}  // namespace

std::shared_ptr<sim_hx711> active_sim_hx711() {
    std::lock_guard<std::mutex> lock(registry_mutex);
    return active.lock();
}

std::unique_ptr<HX711::GpioLines> open_sim_hx711(const sim_hx711_settings& settings) {
    auto chip = std::make_shared<sim_hx711>(settings);
    {
        std::lock_guard<std::mutex> lock(registry_mutex);
        // A later open replaces this handle, and the earlier chip then lives on only through its
        // own lines.
        active = chip;
    }
    return std::make_unique<sim_gpio_lines>(std::move(chip));
}
