#include "app/frame_loop.h"

#include <GLES2/gl2.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "app/app_workspace.h"
#include "app/localisation.h"
#include "gui/screen_manager.h"
#include "input/event_handler.h"

frame_loop::frame_loop(SDL_Window* w) : window(w), window_id(SDL_GetWindowID(w)) {}

void frame_loop::run(const std::function<void()>& after_frame) {
    while (true) {
        const bool go_on = run_frame();
        if (after_frame) after_frame();
        if (!go_on) break;
    }
}

bool frame_loop::is_quit_request(const SDL_Event& event) const {
    return event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
                                      event.window.windowID == window_id);
}

void frame_loop::drain_device_queues() {}

bool frame_loop::drain_sdl_queue() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) sdl_events.hold(event);
    sdl_events.next_frame();
    bool quit = false;
    while (sdl_events.take(event)) {
        if (event_handler::handle_sdl_event(&event)) {
            ImGui_ImplSDL2_ProcessEvent(&event);
            sdl_events.handed_over(event);
        }
        if (is_quit_request(event)) quit = true;
    }
    return quit;
}

bool frame_loop::run_frame() {
    auto& ws = *app_workspace::get_instance();

    drain_device_queues();
    const bool quit = drain_sdl_queue();

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos, ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(viewport->WorkSize);
    bool open = true;
    ImGui::Begin(get_localized_text("FRAME_TITLE"), &open,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs);
    ImGui::PushStyleColor(ImGuiCol_NavHighlight, ImVec4(50 / 255.0f, 50 / 255.0f, 1.0f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(230 / 255.0f, 230 / 255.0f, 230 / 255.0f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1.0f));

    if (ws.get_scr_mgr()) ws.get_scr_mgr()->render_active_screen();

    ws.pop_pushed_fonts();
    ImGui::PopStyleColor(3);
    ImGui::End();
    ImGui::Render();

    const ImGuiIO& io = ImGui::GetIO();
    glViewport(0, 0, static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
    glClearColor(0.45f, 0.55f, 0.60f, 1.00f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window);
    return !quit;
}
