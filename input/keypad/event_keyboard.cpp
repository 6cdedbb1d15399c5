
/*
 * Measures the time between consecutive keypad events during the delay test, passes each gap to
 * the listener and logs batch statistics.
 */
#include <chrono>

#include "app/logging/module_log.h"
#include "input/keypad/keyboard.h"

namespace {
constexpr module_log event_keyboard_log{"event_keyboard.cpp"};
}  // namespace

uint32_t keyboard::responses_passed = 0;
uint32_t keyboard::responses_sum = 0;
uint32_t keyboard::highest_diff = 0;
// Starts high so the first sample becomes the lowest.
uint32_t keyboard::lowest_diff = 1000000;
int64_t keyboard::previous_test_event_ns = 0;

namespace {

constexpr uint32_t report_every = 200;

}  // namespace

// Zero marks the next event as the first of a run.
void keyboard::start_delay_run() { previous_test_event_ns = 0; }

void keyboard::measure_delay() {
    measure_delay(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

void keyboard::measure_delay(int64_t now) {
    // The first event of a run has nothing to be measured against.
    if (previous_test_event_ns == 0) {
        previous_test_event_ns = now;
        return;
    }
    // Example: a gap of 23456789 ns gives us = 23456 and ms = 23.
    const auto us = static_cast<uint32_t>((now - previous_test_event_ns) / 1000);
    const uint32_t ms = us / 1000;
    if (delay_listener) delay_listener(ms, us);
    event_keyboard_log.info("keyboard delay test: {0} ms ({1} us)", ms, us);

    // The report covers the 200 samples before this one; this sample then opens the next batch
    // with a count of 1.
    if (responses_passed == report_every) {
        const uint32_t average = responses_sum / responses_passed;
        event_keyboard_log.warn("lowest delay: {0} us", lowest_diff);
        event_keyboard_log.warn("highest delay: {0} us", highest_diff);
        event_keyboard_log.warn("avarage delay over {0} samples is: {1} ms ({2} us)", report_every, average / 1000,
                                average);
        responses_sum = 0;
        responses_passed = 1;
        highest_diff = 0;
        lowest_diff = 1000000;
    } else {
        ++responses_passed;
    }
    if (us > highest_diff) highest_diff = us;
    responses_sum += us;
    if (us < lowest_diff) lowest_diff = us;
    previous_test_event_ns = now;
}
