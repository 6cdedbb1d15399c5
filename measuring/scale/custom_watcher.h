#pragma once
#include <hx711/Watcher.h>

#include <cstdint>

// The scale library's background reader, with its state readable as a code
// (2 = paused) so a sampling loop can see a stop requested from another thread.
class custom_watcher : public ::HX711::Watcher {
public:
    explicit custom_watcher(::HX711::HX711* chip) : ::HX711::Watcher(chip) {}

    std::uint8_t get_watch_state() const { return static_cast<std::uint8_t>(getState()); }
};
