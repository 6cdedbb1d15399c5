#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "spi/spi_peripheral.h"

// The 16-key pad on the SPI wire ("sim:keypad"): every message returns the
// keys held at that moment in bytes 1 and 2, most significant byte first, and
// zeros elsewhere. Keys can be pressed, held and released from any thread.
class sim_keypad final : public spi_peripheral {
public:
    using clock = std::chrono::steady_clock;

    void transfer(const uint8_t* mosi, uint8_t* miso, size_t length) override;

    // Holds the keys of `code` down (added to those already held).
    void press(uint16_t code);
    // Holds `code` down until `duration` has passed.
    void tap(uint16_t code, clock::duration duration);
    // Replaces the held keys by `code` in one step (a direct switch between keys).
    void set_held(uint16_t code);
    void release_all();
    // Lets go of the keys of `code`, leaving any others held.
    void release(uint16_t code);
    uint16_t held();
    // Messages read from the pad so far. A message counted after a change of the
    // held keys has carried that change, so a caller can wait for the poll to see it.
    uint64_t polls();

private:
    uint16_t held_locked();

    std::mutex mutex;
    uint16_t keys = 0;
    uint16_t tapped = 0;
    std::optional<clock::time_point> tap_ends;
    uint64_t poll_count = 0;
};
