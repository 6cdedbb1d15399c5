/*
 * Answers each SPI message with the keys held down combined with any timed tap, and counts the
 * messages. A tap expires lazily, when a later poll or held() call finds that its end time has
 * passed.
 */
#include "sim/spi/sim_keypad.h"

#include <cstring>

// Callers must already hold the mutex. An expired tap is cleared here for good.
uint16_t sim_keypad::held_locked() {
    if (tap_ends && clock::now() >= *tap_ends) {
        tapped = 0;
        tap_ends.reset();
    }
    return static_cast<uint16_t>(keys | tapped);
}

void sim_keypad::transfer(const uint8_t* /*mosi*/, uint8_t* miso, size_t length) {
    std::lock_guard<std::mutex> lock(mutex);
    const uint16_t code = held_locked();
    ++poll_count;
    // Every byte except 1 and 2 reads zero. A two-byte message carries only the high byte, so keys
    // 0x0102 give 00 01.
    std::memset(miso, 0, length);
    if (length > 1) miso[1] = static_cast<uint8_t>(code >> 8);
    if (length > 2) miso[2] = static_cast<uint8_t>(code & 0xFF);
}

void sim_keypad::press(uint16_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    keys |= code;
}

void sim_keypad::tap(uint16_t code, clock::duration duration) {
    std::lock_guard<std::mutex> lock(mutex);
    // A new tap replaces any earlier one rather than adding to it.
    tapped = code;
    tap_ends = clock::now() + duration;
}

void sim_keypad::set_held(uint16_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    keys = code;
    tapped = 0;
    tap_ends.reset();
}

void sim_keypad::release_all() {
    std::lock_guard<std::mutex> lock(mutex);
    keys = 0;
    tapped = 0;
    tap_ends.reset();
}

void sim_keypad::release(uint16_t code) {
    std::lock_guard<std::mutex> lock(mutex);
    // A tapped key stays down until its tap ends, even if it is released here.
    keys = static_cast<uint16_t>(keys & ~code);
}

uint64_t sim_keypad::polls() {
    std::lock_guard<std::mutex> lock(mutex);
    return poll_count;
}

uint16_t sim_keypad::held() {
    std::lock_guard<std::mutex> lock(mutex);
    return held_locked();
}
