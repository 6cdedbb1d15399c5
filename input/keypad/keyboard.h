#pragma once
#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>

#include "spi/spi.h"
#include "spi/spi_config.h"

// kb_event flags.
constexpr uint8_t KB_FLAG_DOWN = 1;  // a key is down at this poll
constexpr uint8_t KB_FLAG_HELD = 2;  // the raw code equals the previous poll's
constexpr uint8_t KB_FLAG_TEST = 4;  // captured while the delay test was on

// One keypad event; its key code has one bit per key (input/keypad/keypad_keys.h).
struct kb_event {
    uint16_t keycode = 0;
    uint8_t flags = 0;
    timeval time{};  // wall-clock time at which it was queued
};

// The 16-key SPI pad: owns its SPI device and, on its capture thread, polls it
// every 20 ms and queues press (DOWN), hold (DOWN|HELD) and release (no flag)
// events for the GUI thread. While the delay test is on it also measures the
// interval between events. One pad per process, hence static members only.
class keyboard {
public:
    static std::queue<kb_event> event_queue;
    static std::mutex eq_mutex;
    static std::mutex test_mtx;  // guards kb_testing
    static bool kb_testing;
    static std::unique_ptr<spi_config_t> spi_config;
    static std::unique_ptr<SPI> my_spi;  // swapped and used under spi_mtx
    static std::atomic<bool> capturing_events;
    // Delay statistics of the current window (capture thread only).
    static uint32_t responses_passed;
    static uint32_t responses_sum;
    static uint32_t highest_diff;
    static uint32_t lowest_diff;
    // Receives each measured delay (ms, us) on the capture thread; set before it starts.
    static std::function<void(uint32_t ms, uint32_t us)> delay_listener;

    // From explicit settings (kept in spi_config); 0 success, 1 failure.
    // Either may run while the capture thread polls: the device is replaced
    // between two polls, never under one.
    static int init(const char* dev, uint8_t mode, uint32_t speed, uint16_t delay, uint8_t bits);
    // The capture loop; runs on the calling thread until capturing_events is false.
    static void start_capturing_events();
    static void push_event(uint16_t keycode, uint8_t flags);
    static std::optional<kb_event> poll_event();
    static bool event_waiting();
    static void clean();
    // Byte 1 * 256 + byte 2 of a 4-byte read.
    static uint16_t buffer_to_keycode(const uint8_t* bytes);
    static bool get_kb_testing_inner();
    static void set_kb_testing_inner(bool on);

    // One delay-test measurement: the interval since the previous test event,
    // published and added to the statistics (a report every 200 intervals).
    // The first event of a test run only starts the clock.
    static void measure_delay();
    // As above, at `now_ns` of the system clock.
    static void measure_delay(int64_t now_ns);
    // Forgets the previous test event, so the next one starts a new run.
    static void start_delay_run();
    // As init, from settings the caller keeps alive while the device runs.
    static int start_device(spi_config_t* config, const char* dev);

private:
    static uint16_t poll_pad();

    static std::mutex spi_mtx;  // guards my_spi against a re-init under a running poll

    static int64_t previous_test_event_ns;  // 0: no test event in this run yet
};
