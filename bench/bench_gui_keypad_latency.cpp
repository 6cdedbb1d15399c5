// Time from a press on the simulated keypad to the end of the first presented
// frame that shows its effect (a digit selecting a screen), through the keypad
// thread, the event handler and the frame loop, as on the station.
// Run with SDL_VIDEODRIVER=offscreen LIBGL_ALWAYS_SOFTWARE=1.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "app/frame_loop.h"
#include "app/station_window.h"
#include "app/workspace/app_workspace.h"
#include "gui/screens.h"
#include "gui/widgets/screen_manager.h"
#include "input/keypad/keyboard.h"
#include "input/keypad/keypad_keys.h"
#include "sim/spi/sim_spi_devices.h"

// Sets up the same workspace, fonts, window and screen manager as the station, starts the keypad
// capture thread on the simulated pad, then drives the real frame loop and prints the spread of
// 100 latencies from a tap to the frame that shows the chosen screen.
int main() {
    using clock_type = std::chrono::steady_clock;
    spdlog::set_level(spdlog::level::warn);
    auto& ws = *app_workspace::get_instance();
    ws.config->fonts_path = "/usr/share/fonts/truetype/liberation/";
    ws.config->font = "LiberationMono-Regular.ttf";
    sdl_session sdl;
    station_window window;
    auto mgr = make_screen_manager();
    ws.set_scr_mgr(mgr.get());
    ws.load_font_size(app_workspace_ns::small, 12.0f);
    ws.load_font_size(app_workspace_ns::medium, 24.0f);
    ws.load_font_size(app_workspace_ns::large, 48.0f);

    sim_spi_devices devices;
    // A nonzero return from keyboard::init ends the program with status 1 before the capture
    // thread is started.
    if (keyboard::init("sim:keypad", 0, 500000, 0, 8) != 0) return 1;
    std::thread pad(keyboard::start_capturing_events);
    frame_loop loop(window.window);
    // Ten untimed frames run first, so the first timed press does not share a frame with start-up
    // work.
    for (int i = 0; i < 10; ++i) loop.run_frame();

    using keypad::key_1, keypad::key_2;
    std::mt19937 rng(7);
    // One to four idle frames before each press, so the presses land at different points of the
    // frame cycle.
    std::uniform_int_distribution<int> idle_frames(1, 4);
    std::vector<double> ms;
    for (int i = 0; i < 100; ++i) {
        // Keys 2 and 1 alternate, so from the second press on every press must change the selected
        // screen, and the wait below ends only on a frame that shows the change.
        const bool to_two = i % 2 == 0;
        const uint8_t wanted = to_two ? 2 : 1;
        for (int f = idle_frames(rng); f > 0; --f) loop.run_frame();
        const auto pressed = clock_type::now();
        devices.keypad->tap(to_two ? key_2 : key_1, std::chrono::milliseconds(100));
        while (mgr->get_selected_screen() != wanted) loop.run_frame();
        // The time is taken once the selected screen matches, which is after run_frame has
        // presented that frame.
        ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - pressed).count());
        while (devices.keypad->held() != 0) loop.run_frame();
    }
    // Sorting makes front, middle, 90 % index and back the min, median, p90 and max; with n = 100
    // these are ms[0], ms[50], ms[90] and ms[99].
    std::sort(ms.begin(), ms.end());
    std::printf("%-40s n=%zu  min %.1f  median %.1f  p90 %.1f  max %.1f ms\n", "key press -> changed frame presented",
                ms.size(), ms.front(), ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
    // keyboard::clean comes before pad.join.
    keyboard::clean();
    pad.join();
    // The workspace singleton holds a raw pointer to mgr, so it is cleared before mgr is destroyed
    // at the end of main.
    ws.set_scr_mgr(nullptr);
    return 0;
}
