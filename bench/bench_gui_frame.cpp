// Main-thread processor time of one frame of screens 0 and 1 on the offscreen
// driver (swap excluded), of rebuilding a screen's element list, of a frame
// of screen 2 during a run while another thread publishes its live view, and
// of a frame and a rebuild of screen 3 (1000 listed measurements and their
// trend) and of screen 4 (a 5000-sample measurement and its plot), and of a
// frame of the administration screens (screen 5's menu, screen 6's calibration
// panel with its results and the new-user form).
// Run with SDL_VIDEODRIVER=offscreen LIBGL_ALWAYS_SOFTWARE=1.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/measurement_header.h"
#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/station_window.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/live_view.h"
#include "app/workspace/screen_changes.h"
#include "gui/screens.h"
#include "gui/widgets/screen_manager.h"

namespace {

struct gui_station {
    gui_station() {
        spdlog::set_level(spdlog::level::warn);
        auto& ws = *app_workspace::get_instance();
        ws.config->fonts_path = "/usr/share/fonts/truetype/liberation/";
        ws.config->font = "LiberationMono-Regular.ttf";
        mgr = make_screen_manager();
        ws.set_scr_mgr(mgr.get());
        ws.load_font_size(app_workspace_ns::small, 12.0f);
        ws.load_font_size(app_workspace_ns::medium, 24.0f);
        ws.load_font_size(app_workspace_ns::large, 48.0f);
    }
    // One frame as the frame loop draws it, without the swap.
    void frame() {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(viewport->WorkPos);
        ImGui::SetNextWindowSize(viewport->WorkSize);
        ImGui::Begin("frame", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
        mgr->render_active_screen();
        app_workspace::get_instance()->pop_pushed_fonts();
        ImGui::End();
        ImGui::Render();
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    sdl_session sdl;
    station_window window;
    std::unique_ptr<screen_manager> mgr;
};

// A logged-in user of this name and role, without a database.
void log_in_as(const char* username, std::uint8_t role) {
    auto& ws = *app_workspace::get_instance();
    auto* user = new user_cont();
    user->username = username;
    user->role = role;
    ws.userspace = std::make_unique<user_workspace>(user);
    ws.user_logged = true;
}

gui_station& station() {
    static gui_station s;
    return s;
}

void frame_of_screen(benchmark::State& state) {
    auto& s = station();
    s.mgr->set_selected_screen(static_cast<uint8_t>(state.range(0)));
    for (int i = 0; i < 5; ++i) s.frame();  // fonts uploaded, layout settled
    for (auto _ : state) s.frame();
}
BENCHMARK(frame_of_screen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void rebuild_screen(benchmark::State& state) {
    auto& s = station();
    const auto n = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        s.mgr->refresh_screen_elements(n);
        benchmark::DoNotOptimize(s.mgr->get_screen_elements(n).size());
    }
}
BENCHMARK(rebuild_screen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// What the watchdog publishes every 50 ms: a full plot window and a preview of the samples since the last.
std::shared_ptr<const live_view> published_view(int round) {
    auto view = std::make_shared<live_view>();
    view->recent_grams.resize(live_view::window_size);
    for (std::size_t i = 0; i < live_view::window_size; ++i)
        view->recent_grams[i] =
            70000.0f + 40.0f * std::sin(static_cast<float>(i + static_cast<std::size_t>(round)) * 0.1f);
    std::vector<double> since_last(view->recent_grams.end() - 50, view->recent_grams.end());
    auto preview = std::make_shared<measurement>();
    measurement::init_simple_measuring(preview.get(), since_last);
    view->preview = std::move(preview);
    view->sample_count = static_cast<std::size_t>(round) * 4 + live_view::window_size;
    view->current_grams = view->recent_grams.back();
    view->stable = round % 2 == 0;
    return view;
}

// Screen 2 of a run in progress, each new view followed by the rebuild it asks for.
void frame_of_screen_2_during_a_run(benchmark::State& state) {
    auto& s = station();
    auto& ws = *app_workspace::get_instance();
    log_in_as("nurse", 1);
    ws.hx_measuring = true;
    ws.live_measurement.set(published_view(0));
    s.mgr->set_selected_screen(2);
    s.mgr->refresh_screen_elements(2);

    std::atomic<bool> publishing{true};
    std::thread watchdog([&ws, &publishing] {
        for (int round = 1; publishing; ++round) {
            ws.live_measurement.set(published_view(round));
            ws.screen_requests().refresh(screen_id::measuring);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    for (int i = 0; i < 5; ++i) s.frame();
    for (auto _ : state) s.frame();
    publishing = false;
    watchdog.join();

    ws.hx_measuring = false;
    ws.live_measurement.reset();
    ws.logoff_user();
}
BENCHMARK(frame_of_screen_2_during_a_run)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// A patient's 1000 measurements listed, the newest of them opened: a single one of 5000 samples.
void log_in_with_measurements() {
    auto& ws = *app_workspace::get_instance();
    log_in_as("nurse", 1);
    auto& headers = ws.get_userspace()->get_user_measur_headers();
    for (std::uint32_t n = 1000; n >= 1; --n) {
        auto h = std::make_unique<measurement_header>();
        h->id = n;
        h->measurement_number = n;
        h->measuree_id = 1;
        h->measuring_start.tm_year = 124;
        h->measuring_start.tm_mday = 1 + static_cast<int>(n % 28);
        h->median = 70000.0 + 500.0 * std::sin(n * 0.1);
        headers.push_back(std::move(h));
    }
    auto picked = std::make_unique<measurement>();
    picked->id = 1000;
    picked->measurement_number = 1000;
    for (int i = 0; i < 5000; ++i) picked->values.push_back(70000.0 + 40.0 * std::sin(i * 0.01));
    measurement::calc_measuring_results(picked.get());
    picked->init_convinience_vars("nurse", "patient1");
    ws.get_userspace()->set_picked_hx_measuring(std::move(picked));
    ws.filter_selection = 2;  // all rows
}

void frame_of_measurement_screen(benchmark::State& state) {
    auto& s = station();
    log_in_with_measurements();
    const auto n = static_cast<uint8_t>(state.range(0));
    s.mgr->set_selected_screen(n);
    s.mgr->refresh_screen_elements(n);
    for (int i = 0; i < 5; ++i) s.frame();
    for (auto _ : state) s.frame();
    app_workspace::get_instance()->logoff_user();
}
BENCHMARK(frame_of_measurement_screen)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

void rebuild_measurement_screen(benchmark::State& state) {
    auto& s = station();
    log_in_with_measurements();
    const auto n = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        s.mgr->refresh_screen_elements(n);
        benchmark::DoNotOptimize(s.mgr->get_screen_elements(n).size());
    }
    app_workspace::get_instance()->logoff_user();
}
BENCHMARK(rebuild_measurement_screen)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

// An administrator on screen 5 (argument 5) or on screen 6 with panel 0, the
// calibration with its results (60), or panel 1, the new-user form (61).
void frame_of_admin_screen(benchmark::State& state) {
    auto& s = station();
    auto& ws = *app_workspace::get_instance();
    log_in_as("admin", 2);
    ws.init_labels();
    ws.tare_done = true;
    ws.calibration_done = true;
    ws.ref_mass_label = "1000 g";
    ws.new_ref_unit = reference_unit::of_parts(40, 0);
    ws.new_offset = 84530;
    const auto arg = static_cast<int>(state.range(0));
    ws.s6_view = arg == 61 ? app_workspace_ns::s6_view_user_addition : app_workspace_ns::s6_view_calibration;
    const auto n = static_cast<uint8_t>(arg == 5 ? 5 : 6);
    s.mgr->set_selected_screen(n);
    s.mgr->refresh_screen_elements(n);
    for (int i = 0; i < 5; ++i) s.frame();
    for (auto _ : state) s.frame();
    ws.logoff_user();
}
BENCHMARK(frame_of_admin_screen)->Arg(5)->Arg(60)->Arg(61)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
