#include "tests/support/gui_test_host.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include "tests/support/sanitizer.h"
#if STATION_ASAN
#include <sanitizer/lsan_interface.h>
#endif

gui_test_host::gui_test_host() {
    // Mesa's software driver keeps what it allocates for a GL context past its
    // unloading; that is not ours to free, so the leak check looks away here.
#if STATION_ASAN
    __lsan::ScopedDisabler driver_allocations;
#endif
    sdl = std::make_unique<sdl_session>();
    if (!sdl->ok) ADD_FAILURE() << "SDL did not start: " << SDL_GetError();
    win = std::make_unique<station_window>();
    frame([] {});  // the first frame builds the renderer's shaders and font texture
}

gui_test_host::~gui_test_host() {
    win.reset();
    sdl.reset();
}

void gui_test_host::frame(const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(station_window::width, station_window::height);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("test frame", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
    // Keep keyboard focus here, but never take it from an open popup (that would close it).
    if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) ImGui::SetWindowFocus();
    draw();
    ImGui::End();
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

void gui_test_host::press(SDL_Scancode key, const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = true;
    frame(draw);
    io.KeysDown[key] = false;
    frame(draw);
}

void gui_test_host::type(const char* text, const std::function<void()>& draw) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame(draw);
}
