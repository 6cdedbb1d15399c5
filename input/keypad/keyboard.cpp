/*
 * Reads a keypad over SPI on a polling thread and turns changes into timestamped kb_event records
 * in a queue that the GUI side drains with poll_event. init stores the SPI settings and opens the
 * device. start_capturing_events then polls every 20 ms until clean() clears capturing_events. The
 * SPI handle, the queue and the test flag each have their own mutex, because the polling thread
 * and the reader share them.
 */
#include "input/keypad/keyboard.h"

#include <chrono>
#include <thread>

#include "app/logging/module_log.h"

namespace {
constexpr module_log keyboard_log{"keyboard.cpp"};
}  // namespace

std::queue<kb_event> keyboard::event_queue;
std::mutex keyboard::eq_mutex;
std::mutex keyboard::test_mtx;
bool keyboard::kb_testing = false;
std::unique_ptr<spi_config_t> keyboard::spi_config;
std::unique_ptr<SPI> keyboard::my_spi;
std::mutex keyboard::spi_mtx;
std::atomic<bool> keyboard::capturing_events{true};
std::function<void(uint32_t, uint32_t)> keyboard::delay_listener;

namespace {

constexpr auto poll_period = std::chrono::microseconds(20000);
constexpr uint8_t read_length = 4;

}  // namespace

int keyboard::start_device(spi_config_t* config, const char* dev) {
    std::lock_guard<std::mutex> lock(spi_mtx);
    my_spi = std::make_unique<SPI>(dev, config);
    if (!my_spi->begin()) {
        keyboard_log.critical("Failed to start SPI communication for keyboard");
        return 1;
    }
    keyboard_log.info("Successfully initialized SPI keyboard");
    return 0;
}

int keyboard::init(const char* dev, uint8_t mode, uint32_t speed, uint16_t delay, uint8_t bits) {
    spi_config = std::make_unique<spi_config_t>(spi_config_t{mode, bits, speed, delay});
    return start_device(spi_config.get(), dev);
}

// The keycode is bytes 1 and 2, high byte first; example: 0x01 and 0x20 give 0x0120, which is 288.
uint16_t keyboard::buffer_to_keycode(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[1] << 8 | bytes[2]); }

uint16_t keyboard::poll_pad() {
    // A failed transfer leaves the buffer zero: "no key".
    uint8_t buffer[read_length] = {};
    std::lock_guard<std::mutex> lock(spi_mtx);
    // With no device, the zeroed buffer comes back as keycode 0.
    if (my_spi) my_spi->read(buffer, read_length);
    return buffer_to_keycode(buffer);
}

void keyboard::start_capturing_events() {
    keyboard_log.info("Starting event capturing.");
    uint16_t previous = 0;
    bool was_testing = false;
    while (capturing_events) {
        const uint16_t current = poll_pad();
        // Polls where no key was down before or now push nothing.
        if (previous != 0 || current != 0) {
            // Example: a key seen on three polls and then gone gives DOWN, DOWN|HELD, DOWN|HELD,
            // then a release with flags 0 that carries the previous keycode. A direct change to
            // another key gives DOWN for the new key and no release for the old one.
            uint8_t flags = current != 0 ? KB_FLAG_DOWN : 0;
            if (current == previous) flags |= KB_FLAG_HELD;
            const bool testing = get_kb_testing_inner();
            // Entering the test resets the delay baseline, so the first test event is not timed
            // against an old run.
            if (testing && !was_testing) start_delay_run();
            was_testing = testing;
            if (testing) {
                measure_delay();
                flags |= KB_FLAG_TEST;
            }
            push_event(current != 0 ? current : previous, flags);
        }
        std::this_thread::sleep_for(poll_period);
        previous = current;
    }
}

void keyboard::push_event(uint16_t keycode, uint8_t flags) {
    kb_event event;
    event.keycode = keycode;
    event.flags = flags;
    gettimeofday(&event.time, nullptr);
    std::lock_guard<std::mutex> lock(eq_mutex);
    event_queue.push(event);
}

// Pops the oldest event, or returns nullopt when the queue is empty.
std::optional<kb_event> keyboard::poll_event() {
    std::lock_guard<std::mutex> lock(eq_mutex);
    if (event_queue.empty()) return std::nullopt;
    kb_event event = event_queue.front();
    event_queue.pop();
    return event;
}

bool keyboard::event_waiting() {
    std::lock_guard<std::mutex> lock(eq_mutex);
    return !event_queue.empty();
}

void keyboard::clean() {
    keyboard_log.info("Cleaning SPI keyboard");
    // The loop exits at its next check, after at most one more poll and sleep.
    capturing_events = false;
}

bool keyboard::get_kb_testing_inner() {
    std::lock_guard<std::mutex> lock(test_mtx);
    return kb_testing;
}

void keyboard::set_kb_testing_inner(bool on) {
    std::lock_guard<std::mutex> lock(test_mtx);
    kb_testing = on;
}
