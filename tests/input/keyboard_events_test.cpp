#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "input/keyboard.h"
#include "sim/spi/sim_keypad.h"
#include "tests/support/log_capture.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t key_5 = 0x0040;
constexpr uint16_t key_6 = 0x0020;
constexpr uint8_t down = KB_FLAG_DOWN;
constexpr uint8_t held = KB_FLAG_DOWN | KB_FLAG_HELD;

// The capture thread polling the simulated pad.
class keyboard_capture : public ::testing::Test {
protected:
    void SetUp() override {
        attach_spi_peripheral("keypad-test", pad);
        ASSERT_EQ(keyboard::init("sim:keypad-test", 0, 500000, 0, 8), 0);
        while (keyboard::poll_event()) {
        }
        keyboard::capturing_events = true;
        capture = std::thread(keyboard::start_capturing_events);
    }
    void TearDown() override {
        stop();
        keyboard::set_kb_testing_inner(false);
        detach_spi_peripheral("keypad-test");
    }
    void stop() {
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
        for (int i = 0; i < 500; ++i) {
            for (auto& e : drain()) seen.push_back(e);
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
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(drain().empty());
}

TEST_F(keyboard_capture, hold_gives_press_then_held_then_release_of_the_same_key) {
    std::vector<kb_event> seen;
    pad->press(key_5);
    wait_until(seen, [](const kb_event& e) { return e.flags == held; });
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

TEST_F(keyboard_capture, test_mode_marks_every_event) {
    keyboard::set_kb_testing_inner(true);
    std::vector<kb_event> seen;
    pad->tap(key_5, 100ms);
    wait_until(seen, is_release);
    for (const auto& e : seen) EXPECT_TRUE(e.flags & KB_FLAG_TEST);
}

TEST(keyboard_delay_test, statistics_are_reported_once_after_200_intervals) {
    std::vector<uint32_t> published;
    keyboard::delay_listener = [&](uint32_t, uint32_t us) { published.push_back(us); };
    keyboard::start_delay_run();
    keyboard::responses_passed = 0;  // a fresh window, whatever earlier captures left
    keyboard::responses_sum = 0;
    keyboard::highest_diff = 0;
    keyboard::lowest_diff = 1000000;
    log_capture logs;
    keyboard::measure_delay();  // starts the clock
    EXPECT_TRUE(published.empty());
    for (int i = 0; i < 200; ++i) keyboard::measure_delay();
    EXPECT_EQ(logs.count("event_keyboard.cpp - lowest delay: " + std::to_string(keyboard::lowest_diff) + " us"), 0);
    EXPECT_EQ(keyboard::responses_passed, 200u);
    const uint32_t lowest = keyboard::lowest_diff;
    const uint32_t highest = keyboard::highest_diff;
    const uint32_t average = keyboard::responses_sum / 200;
    keyboard::measure_delay();  // the 201st interval reports the window and opens the next
    EXPECT_EQ(published.size(), 201u);
    EXPECT_TRUE(logs.contains(spdlog::level::warn, "event_keyboard.cpp - lowest delay: " + std::to_string(lowest) + " us"));
    EXPECT_TRUE(logs.contains(spdlog::level::warn, "event_keyboard.cpp - highest delay: " + std::to_string(highest) + " us"));
    EXPECT_TRUE(logs.contains(spdlog::level::warn, "event_keyboard.cpp - avarage delay over 200 samples is: " +
                                                       std::to_string(average / 1000) + " ms (" +
                                                       std::to_string(average) + " us)"));
    EXPECT_EQ(keyboard::responses_passed, 1u);
    keyboard::delay_listener = nullptr;
}

TEST(keyboard_codes, bytes_1_and_2_are_the_code_most_significant_first) {
    const uint8_t bytes[4] = {0xFF, 0x20, 0x01, 0xFF};
    EXPECT_EQ(keyboard::buffer_to_keycode(bytes), 0x2001);
}

}  // namespace
