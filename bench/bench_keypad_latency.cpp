// Time from a key press on the simulated pad to its event in the keypad
// queue (goal: under 25 ms: one 20 ms poll period plus a transfer).
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "input/keypad/keyboard.h"
#include "input/keypad/keypad_keys.h"
#include "sim/spi/sim_spi_devices.h"

// Times 200 presses of key 5 on the simulated pad until poll_event returns their first event, and
// prints the spread.
int main() {
    using clock_type = std::chrono::steady_clock;
    spdlog::set_level(spdlog::level::warn);
    sim_spi_devices devices;
    if (keyboard::init("sim:keypad", 0, 500000, 0, 8) != 0) return 1;
    std::thread pad(keyboard::start_capturing_events);

    std::mt19937 rng(11);
    std::uniform_int_distribution<int> offset_us(0, 25000);
    std::vector<double> ms;
    for (int i = 0; i < 200; ++i) {
        // A random wait of 0 to 25 ms places each press at any point of the pad's 20 ms poll
        // period.
        std::this_thread::sleep_for(std::chrono::microseconds(offset_us(rng)));
        // Drains leftover events, such as the previous release, so the next event found belongs to
        // this press.
        while (keyboard::poll_event()) {
        }
        const auto pressed = clock_type::now();
        devices.keypad->press(keypad::key_5);
        while (!keyboard::poll_event()) std::this_thread::sleep_for(std::chrono::microseconds(100));
        ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - pressed).count());
        devices.keypad->release_all();
        // The 50 ms gap lets the release be seen before the next round.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // With n = 200 the median is ms[100] and p90 is ms[180].
    std::sort(ms.begin(), ms.end());
    std::printf("%-40s n=%zu  min %.1f  median %.1f  p90 %.1f  max %.1f ms\n", "key press -> event queued", ms.size(),
                ms.front(), ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
    keyboard::clean();
    pad.join();
    return 0;
}
