/*
 * Drives the keypad capture thread against a simulated SPI pad and checks the kb_event stream it
 * queues, along with the delay statistics and key-code decoding. Each keyboard_capture test
 * attaches a sim_keypad, initialises keyboard on it, empties leftover events, and runs
 * start_capturing_events on its own thread. Tests act on the pad, then poll the queue until the
 * awaited event appears. TearDown calls clean and joins the thread before the pad is detached.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "input/keypad/keyboard.h"
#include "input/keypad/keypad_keys.h"
#include "sim/spi/sim_keypad.h"
#include "tests/support/log_capture.h"

namespace {

using namespace std::chrono_literals;

using keypad::key_5, keypad::key_6;
// A fresh press carries only DOWN, while repeats of a held key add HELD. A release has flags 0.
constexpr uint8_t down = KB_FLAG_DOWN;
constexpr uint8_t held = KB_FLAG_DOWN | KB_FLAG_HELD;

// The capture thread polling the simulated pad.
class keyboard_capture : public ::testing::Test {
protected:
    void SetUp() override {
        attach_spi_peripheral("keypad-test", pad);
        ASSERT_EQ(keyboard::init("sim:keypad-test", 0, 500000, 0, 8), 0);
        // Events left over from earlier tests are drained so each case starts from an empty queue.
        while (keyboard::poll_event()) {
        }
        keyboard::capturing_events = true;
        capture = std::thread(keyboard::start_capturing_events);
    }
    void TearDown() override {
        // The capture thread is stopped before the pad is detached, and test mode is switched off
        // so a case that set it does not mark the next case's events.
        stop();
        keyboard::set_kb_testing_inner(false);
        detach_spi_peripheral("keypad-test");
    }
    void stop() {
        // Returns at once when no thread is joinable, so stop can be called more than once.
        if (!capture.joinable()) return;
        keyboard::clean();
        capture.join();
    }
    std::vector<kb_event> drain() {
        std::vector<kb_event> events;
        while (auto e = keyboard::poll_event()) events.push_back(*e);
        return events;
    }
    // Waits until some queued event satisfies `pred`; returns everything drained so far.
    template <typename Pred>
    void wait_until(std::vector<kb_event>& seen, Pred pred) {
        // Gives up after 500 tries of 10 ms, about five seconds. FAIL only ends this helper, so
        // the caller goes on with whatever seen holds.
        for (int i = 0; i < 500; ++i) {
            for (auto& e : drain()) seen.push_back(e);
            // The whole of seen is checked, so an event drained by an earlier wait also satisfies
            // the predicate.
            for (const auto& e : seen)
                if (pred(e)) return;
            std::this_thread::sleep_for(10ms);
        }
        FAIL() << "event never arrived";
    }
    static bool is_release(const kb_event& e) { return !(e.flags & KB_FLAG_DOWN); }

    std::shared_ptr<sim_keypad> pad = std::make_shared<sim_keypad>();
    std::thread capture;
};

TEST_F(keyboard_capture, idle_pad_queues_nothing) {
    // Two hundred milliseconds with no key pressed must queue no events at all.
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(drain().empty());
}

TEST_F(keyboard_capture, hold_gives_press_then_held_then_release_of_the_same_key) {
    std::vector<kb_event> seen;
    pad->press(key_5);
    wait_until(seen, [](const kb_event& e) { return e.flags == held; });
    // Holding for a second must yield more than ten events: one DOWN, HELD repeats of the same
    // key, then a release with flags 0.
    std::this_thread::sleep_for(1s);
    pad->release_all();
    wait_until(seen, is_release);

    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front().keycode, key_5);
    EXPECT_EQ(seen.front().flags, down);
    for (size_t i = 1; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(seen[i].keycode, key_5);
        EXPECT_EQ(seen[i].flags, held);
    }
    EXPECT_EQ(seen.back().keycode, key_5);
    EXPECT_EQ(seen.back().flags, 0);
    EXPECT_GT(seen.size(), 10u);  // a second of holding repeats, whatever the exact pace
}

TEST_F(keyboard_capture, direct_switch_reports_the_new_key_as_a_fresh_press) {
    std::vector<kb_event> seen;
    pad->set_held(key_5);
    wait_until(seen, [](const kb_event& e) { return e.keycode == key_5; });
    pad->set_held(key_6);
    wait_until(seen, [](const kb_event& e) { return e.keycode == key_6; });
    pad->release_all();
    wait_until(seen, is_release);

    std::vector<kb_event> fresh;
    // With the repeats filtered out, moving straight from 5 to 6 must leave three events: DOWN 5,
    // DOWN 6 and a release of 6, with no release of 5 between them.
    for (const auto& e : seen)
        if (e.flags != held) fresh.push_back(e);
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_EQ(fresh[0].keycode, key_5);
    EXPECT_EQ(fresh[0].flags, down);
    EXPECT_EQ(fresh[1].keycode, key_6);
    EXPECT_EQ(fresh[1].flags, down);
    EXPECT_EQ(fresh[2].keycode, key_6);
    EXPECT_EQ(fresh[2].flags, 0);
}

// Re-initialising the pad while the capture thread polls it: the old device is
// destroyed between two polls, never under one, and the new one is read from then on.
TEST_F(keyboard_capture, reinit_under_a_running_capture_swaps_the_pad_between_polls) {
    auto other = std::make_shared<sim_keypad>();
    attach_spi_peripheral("keypad-test-other", other);
    const auto level = spdlog::default_logger()->level();
    // Every init logs set-up lines, so the level is raised to warn for the loop and restored
    // afterwards.
    spdlog::default_logger()->set_level(spdlog::level::warn);  // thousands of set-up lines say nothing here
    const auto until = std::chrono::steady_clock::now() + 500ms;
    int failures = 0;
    for (bool on_other = false; std::chrono::steady_clock::now() < until;) {
        on_other = !on_other;
        // Each init's return value is added to failures, and the test expects a total of 0.
        failures += keyboard::init(on_other ? "sim:keypad-test-other" : "sim:keypad-test", 0, 500000, 0, 8);
    }
    failures += keyboard::init("sim:keypad-test-other", 0, 500000, 0, 8);
    spdlog::default_logger()->set_level(level);
    EXPECT_EQ(failures, 0);
    drain();

    // The last init chose the other pad, so a tap on the first must queue nothing, and every event
    // seen must be key 6.
    pad->tap(key_5, 100ms);  // no longer on the wire
    other->tap(key_6, 100ms);
    std::vector<kb_event> seen;
    wait_until(seen, is_release);
    for (const auto& e : seen) EXPECT_EQ(e.keycode, key_6);
    detach_spi_peripheral("keypad-test-other");
}

TEST_F(keyboard_capture, test_mode_marks_every_event) {
    keyboard::set_kb_testing_inner(true);
    std::vector<kb_event> seen;
    pad->tap(key_5, 100ms);
    wait_until(seen, is_release);
    // The test flag must be on every event, releases included.
    for (const auto& e : seen) EXPECT_TRUE(e.flags & KB_FLAG_TEST);
}

TEST(keyboard_delay_test, statistics_are_reported_once_after_200_intervals) {
    std::vector<uint32_t> published;
    keyboard::delay_listener = [&](uint32_t, uint32_t us) { published.push_back(us); };
    keyboard::start_delay_run();
    // The counters are global, so they are reset to give a window that starts from zero.
    keyboard::responses_passed = 0;  // a fresh window, whatever earlier captures left
    keyboard::responses_sum = 0;
    keyboard::highest_diff = 0;
    keyboard::lowest_diff = 1000000;
    log_capture logs;
    // 200 intervals of 5 ms, one of them 9 ms and one 2 ms: sum 1 001 000 us.
    int64_t now_ns = 1'000'000'000'000;
    // The first call only starts the clock. Each later call is one interval, passed to
    // delay_listener in microseconds and logged at info.
    keyboard::measure_delay(now_ns);  // starts the clock
    EXPECT_TRUE(published.empty());
    // 198 intervals of 5000 us plus one of 9000 and one of 2000 sum to 1,001,000 us. Over 200
    // samples that averages 5005 us, shown as 5 ms.
    for (int i = 0; i < 200; ++i) {
        const int64_t us = i == 50 ? 9000 : i == 120 ? 2000 : 5000;
        now_ns += us * 1000;
        keyboard::measure_delay(now_ns);
    }
    for (const auto& e : logs.entries()) EXPECT_NE(e.level, spdlog::level::warn) << e.text;
    EXPECT_TRUE(logs.contains(spdlog::level::info, "event_keyboard.cpp - keyboard delay test: 5 ms (5000 us)"));
    EXPECT_TRUE(logs.contains(spdlog::level::info, "event_keyboard.cpp - keyboard delay test: 9 ms (9000 us)"));
    EXPECT_TRUE(logs.contains(spdlog::level::info, "event_keyboard.cpp - keyboard delay test: 2 ms (2000 us)"));

    now_ns += 7'500'000;
    keyboard::measure_delay(now_ns);  // the 201st interval reports the window and opens the next
    // There are 201 intervals, so there are 201 listener calls. Index 50 is the 9000 us interval.
    ASSERT_EQ(published.size(), 201u);
    EXPECT_EQ(published[50], 9000u);
    EXPECT_EQ(published.back(), 7500u);
    EXPECT_TRUE(logs.contains(spdlog::level::warn, "event_keyboard.cpp - lowest delay: 2000 us"));
    EXPECT_TRUE(logs.contains(spdlog::level::warn, "event_keyboard.cpp - highest delay: 9000 us"));
    EXPECT_TRUE(
        logs.contains(spdlog::level::warn, "event_keyboard.cpp - avarage delay over 200 samples is: 5 ms (5005 us)"));
    // The reporting interval is the first of the new window.
    EXPECT_EQ(keyboard::responses_passed, 1u);
    EXPECT_EQ(keyboard::responses_sum, 7500u);
    EXPECT_EQ(keyboard::lowest_diff, 7500u);
    EXPECT_EQ(keyboard::highest_diff, 7500u);
    keyboard::delay_listener = nullptr;
}

TEST(keyboard_codes, bytes_1_and_2_are_the_code_most_significant_first) {
    // Bytes 0 and 3 are 0xFF and do not appear in the result. 0x20 from byte 1 is the high byte
    // and 0x01 from byte 2 the low, giving 0x2001.
    const uint8_t bytes[4] = {0xFF, 0x20, 0x01, 0xFF};
    EXPECT_EQ(keyboard::buffer_to_keycode(bytes), 0x2001);
}

}  // namespace
