/*
 * Runs the GUI one frame at a time. run calls run_frame until a quit request, invoking the
 * optional after-frame callback each time. Each frame ends any input mode left without a field. It
 * then passes card and keypad events to event_handler, and SDL events through the filter and
 * sdl_event_gate to event_handler and ImGui. Next it checks inactivity, draws the active screen
 * inside one full-viewport ImGui window, clears and renders, runs the before-present hook, swaps
 * and paces. Keypad events are held back until the screen has settled, or for at most 31 frames.
 * Screen, mode and workspace state come from the app_workspace singleton.
 */
#include "app/frame_loop.h"

#include <GLES2/gl2.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <chrono>
#include <thread>

#include "app/dictionary/dictionary.h"
#include "app/logging/card_tail.h"
#include "app/logging/module_log.h"
#include "app/workspace/app_workspace.h"
#include "gui/screens.h"
#include "gui/widgets/screen_manager.h"
#include "input/event_handler.h"
#include "input/keypad/keyboard.h"
#include "spi/rfid_reader.h"

namespace {
constexpr module_log frame_loop_log{"frame_loop.cpp"};
// A screen that never settles (one rebuilt in every frame) must not stop the keypad.
constexpr int most_frames_a_key_waits = 30;
}  // namespace

frame_loop::frame_loop(SDL_Window* w)
    : window(w), window_id(SDL_GetWindowID(w)), idle(app_workspace::get_instance()->config->auto_logout_s) {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(w);
    // Falls back to 60 Hz when the display index, its mode or a positive refresh rate is
    // unavailable. At 60 Hz the integer division gives a period of 16,666,666 ns.
    const int hz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0
                       ? mode.refresh_rate
                       : 60;
    frame_period = std::chrono::nanoseconds(1000000000 / hz);
    next_frame_due = std::chrono::steady_clock::now();
}

void frame_loop::run(const std::function<void()>& after_frame) {
    while (true) {
        const bool go_on = run_frame();
        // The callback also runs after the frame that saw the quit request, before the loop ends.
        if (after_frame) after_frame();
        if (!go_on) break;
    }
}

bool frame_loop::is_quit_request(const SDL_Event& event) const {
    // SDL_QUIT from anywhere counts, while a close event counts only for this loop's own window.
    return event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
                                      event.window.windowID == window_id);
}

void frame_loop::drain_device_queues() {
    // Card events are all taken in every frame without waiting for the screen to settle; only
    // keypad events are gated.
    while (auto card = rfid_reader::poll_event()) {
        const auto& tag = card->tag;
        frame_loop_log.debug("Card event: {0} ({1} bytes), ATQA 0x{2:04X}, SAK 0x{3:02X}",
                             card_tail(tag.serial, tag.serial_len), tag.serial_len, tag.tag_type, tag.sak);
        event_handler::handle_rfid_event(&*card);
        idle.note_activity(std::chrono::steady_clock::now());
    }
    // Readiness is checked again before each key, because a key may change the screen. Keys not
    // taken stay in the keyboard queue for a later frame.
    while (keyboard::event_waiting() && ready_for_a_key()) {
        auto waiting = keyboard::poll_event();
        // The queue can come up empty even after event_waiting reported an event; the frame stops
        // taking keys.
        if (!waiting) return;
        kb_event& key = *waiting;
        // In a password field only the flags are logged, never the key code.
        if (event_handler::password_field_focused())
            frame_loop_log.debug("Keypad event in a password field, flags {0}", key.flags);
        else
            frame_loop_log.debug("Keypad event: code 0x{0:04X}, flags {1}", key.keycode, key.flags);
        event_handler::handle_raw_event(&key);
        idle.note_activity(std::chrono::steady_clock::now());
    }
}

bool frame_loop::ready_for_a_key() {
    auto& ws = *app_workspace::get_instance();
    // While the scale or the keypad test runs, the only key that acts stops it: at once.
    if (ws.hx_measuring || ws.get_kb_testing()) return true;
    screen_manager* mgr = ws.get_scr_mgr();
    // Settled means no SDL events held by the gate, no keyboard or text events (SDL_KEYDOWN
    // through SDL_TEXTINPUT) in SDL's queue, no screen requests waiting, and a screen manager that
    // is absent or has drawn its list and settled focus.
    const bool settled =
        sdl_events.held_count() == 0 && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_TEXTINPUT) == 0 &&
        !screen_requests_waiting() && (mgr == nullptr || (mgr->shown_list_is_drawn() && mgr->focus_settled()));
    // Only one key waits per frame, so the counter counts frames. On the 31st unsettled frame in a
    // row it passes 30 and the key is taken anyway. Either way the counter restarts at 0.
    if (settled || ++frames_a_key_waited > most_frames_a_key_waits) {
        frames_a_key_waited = 0;
        return true;
    }
    return false;
}

bool frame_loop::drain_sdl_queue() {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (!sdl_filter || !sdl_filter(event)) sdl_events.hold(event);
    sdl_events.next_frame();
    bool quit = false;
    while (sdl_events.take(event)) {
        // Only events that event_handler accepts reach ImGui and are reported to the gate as
        // handed over. The quit check still sees every event taken.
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

    // The status bar's mode is the truth of this frame: a field closed by a
    // screen change or a card login no longer takes the keys.
    event_handler::end_input_mode_without_a_field();
    drain_device_queues();
    const bool quit = drain_sdl_queue();
    // Checked after both drains, so activity from this frame's input counts before a logout is
    // decided.
    idle.check(std::chrono::steady_clock::now());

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
    // Three colours are pushed here, and PopStyleColor(3) below must match that count.
    ImGui::PushStyleColor(ImGuiCol_NavHighlight, ImVec4(50 / 255.0f, 50 / 255.0f, 1.0f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(230 / 255.0f, 230 / 255.0f, 230 / 255.0f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1.0f));

    if (ws.get_scr_mgr()) ws.get_scr_mgr()->render_active_screen();

    // Fonts pushed while the screen rendered are popped before the window ends.
    ws.pop_pushed_fonts();
    ImGui::PopStyleColor(3);
    ImGui::End();
    ImGui::Render();

    const ImGuiIO& io = ImGui::GetIO();
    // Set from ImGui's display size in every frame, so a changed drawable size is followed.
    glViewport(0, 0, static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
    glClearColor(0.45f, 0.55f, 0.60f, 1.00f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // Runs with the rendered frame still in the back buffer, where a capture such as
    // write_frame_png has to read it.
    if (before_present) before_present();
    const auto swap_started = std::chrono::steady_clock::now();
    SDL_GL_SwapWindow(window);
    pace_frame(std::chrono::steady_clock::now() - swap_started);
    return !quit;
}

void frame_loop::pace_frame(std::chrono::steady_clock::duration swap_time) {
    // With a display, the swap waits for the vertical blank and paces the loop.
    // Drivers without one (offscreen) return at once: keep to the refresh rate there,
    // so an idle station does not spend whole cores drawing frames nobody sees.
    const auto now = std::chrono::steady_clock::now();
    // A swap longer than a quarter period is taken as having waited for the display; at 60 Hz that
    // is about 4.17 ms. Both that case and running late reset the schedule to one period from now
    // rather than catching up.
    if (swap_time > frame_period / 4 || next_frame_due < now) {
        next_frame_due = now + frame_period;
        return;
    }
    // A swap that returned at once: sleep to the due time, then advance it by exactly one period,
    // keeping a steady cadence.
    std::this_thread::sleep_until(next_frame_due);
    next_frame_due += frame_period;
}
