// Main-thread processor time of one frame of screens 0 and 1 on the offscreen
// driver (swap excluded), and of rebuilding a screen's element list.
// Run with SDL_VIDEODRIVER=offscreen LIBGL_ALWAYS_SOFTWARE=1.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <spdlog/spdlog.h>

#include <memory>

#include "app/station_window.h"
#include "app/workspace/app_workspace.h"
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

}  // namespace

BENCHMARK_MAIN();
