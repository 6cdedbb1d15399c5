#include "gui/widgets/screen_manager.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "app/logging/module_log.h"
#include "gui/widgets/fonts.h"

namespace {
constexpr module_log screen_manager_log{"screen_manager.cpp"};

// Ends the child windows (scrollable regions) opened since `window` was the current one.
void close_child_windows_down_to(const ImGuiWindow* window) {
    for (ImGuiWindow* current = ImGui::GetCurrentWindow();
         current != window && (current->Flags & ImGuiWindowFlags_ChildWindow) != 0; current = ImGui::GetCurrentWindow())
        ImGui::EndChild();
}

}  // namespace

screen_manager::screen_manager(std::vector<screen_definition> screen_definitions, screen_frame surrounding)
    : definitions(std::move(screen_definitions)), frame(std::move(surrounding)) {
    for (std::size_t n = 0; n < definitions.size(); ++n) screens[static_cast<uint8_t>(n)];
    for (std::size_t n = 0; n < definitions.size(); ++n) rebuild_now(static_cast<uint8_t>(n));
}

void screen_manager::render_active_screen() {
    if (frame.before_frame) frame.before_frame();
    if (screens.count(selected_screen) == 0) {
        screen_manager_log.error("Failed to find screen key in available_screens map. Cannot display selected screen");
        selected_screen = error_screen;
    }
    rebuild_if_held(selected_screen);

    fonts::use(app_workspace_ns::small);
    if (frame.status_bar) frame.status_bar();
    fonts::use(app_workspace_ns::medium);
    render_screen(screens[selected_screen]);
    // An element may have asked for its own list to be rebuilt while it was drawn.
    rebuild_if_held(selected_screen);
    fonts::use(app_workspace_ns::small);
    if (frame.nav_bar) frame.nav_bar();
}

void screen_manager::render_screen(element_list& list) {
    if (focus_screen != selected_screen) focus_sought = false;
    if (focus_seek_started) {
        focus_seek_pending = focus_seek_started = false;  // the frame begun has given the focus
    }
    start_focus_seek();
    focused_element = nullptr;
    active_element = nullptr;
    focus_screen = selected_screen;
    focus_list_whole = false;
    drawing = true;
    {
        std::lock_guard<std::mutex> lock(held_mutex);
        drawing_thread = std::this_thread::get_id();
        drawn_screen = selected_screen;
        drawn_list_outdated = false;
    }
    ImGuiID recorded_focus = 0;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // The station is worked from the keypad: the element it treats as focused
    // is always drawn with the focus frame, and the hash key acts on it (the
    // GUI library acts only on a highlighted focus, which it would show only
    // after a first arrow key).
    g.NavDisableHighlight = false;
    const ImGuiWindow* const drawn_in = ImGui::GetCurrentWindow();
    bool whole = true;
    for (std::size_t i = 0; i < list.size(); ++i) {
        gui_element* element = list[i].get();
        element->id = static_cast<int>(i);
        element->render_element();
        // An action that asked for this list's rebuild (a logout, say) may have released
        // what the elements after it point at: they wait for the rebuilt list.
        if (drawn_list_is_outdated()) {
            whole = false;
            // The elements that would close the child regions opened so far are not drawn.
            close_child_windows_down_to(drawn_in);
            break;
        }
        if (ImGui::IsItemFocused() && g.NavId != recorded_focus) {
            focused_element = element;
            recorded_focus = g.NavId;
        } else if (ImGui::IsItemActivated() || ImGui::IsItemActive()) {
            active_element = element;
        }
    }
    drawing = false;
    focus_list_whole = whole;
    seek_focus_if_lost(whole);
    std::lock_guard<std::mutex> lock(held_mutex);
    drawing_thread = std::thread::id();
    drawn_screen = -1;
}

void screen_manager::seek_focus_if_lost(bool whole_list_drawn) {
    if (!whole_list_drawn || focus_sought) return;
    focus_sought = true;
    // The focus of the screen shown before (or of the list before the rebuild)
    // points at an element this list does not have: nothing would be framed and
    // the hash key would act on nothing.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (focused_element != nullptr || (g.NavId != 0 && g.NavIdIsAlive)) return;
    focus_seek_pending = true;
}

void screen_manager::start_focus_seek() {
    if (!focus_seek_pending || focus_seek_started) return;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // An open combo box holds the focus in its own window.
    if (g.NavWindow != window || !g.OpenPopupStack.empty()) {
        focus_seek_pending = false;
        return;
    }
    // The library gives the first element drawn after this the focus, from the next frame on.
    ImGui::NavInitWindow(window, true);
    focus_seek_started = true;
}

bool screen_manager::shown_list_is_drawn() {
    if (focus_screen != selected_screen || !focus_list_whole) return false;
    std::lock_guard<std::mutex> lock(held_mutex);
    return held_rebuilds.count(selected_screen) == 0;
}

bool screen_manager::drawn_list_is_outdated() {
    std::lock_guard<std::mutex> lock(held_mutex);
    return drawn_list_outdated;
}

void screen_manager::set_selected_screen(uint8_t n) {
    if (n > highest_screen()) {
        screen_manager_log.debug("Discarding screen select request.");
        return;
    }
    screen_manager_log.info("Setting screen to {0}", n);
    push_screen_to_previous();
    selected_screen = n;
}

void screen_manager::push_screen_to_previous() {
    // Past the bound, drop from the middle: the oldest and newest screens stay.
    if (previous_screens.size() >= history_bound) previous_screens.erase(previous_screens.begin() + 25);
    if (selected_screen == error_screen) return;  // never returned to
    previous_screens.push_back(selected_screen);
}

void screen_manager::pop_screen_from_previous() {
    if (previous_screens.empty()) {
        screen_manager_log.info("Cannot go to previous screen. No screens in stack.");
        return;
    }
    selected_screen = previous_screens.back();
    previous_screens.pop_back();
}

void screen_manager::refresh_screen_elements(uint8_t n) {
    if (n >= definitions.size()) {
        screen_manager_log.error("Cannot refresh screen {0}. Screen doesn't exist", n);
        return;
    }
    std::lock_guard<std::mutex> lock(held_mutex);
    held_rebuilds.insert(n);
    if (n == drawn_screen && std::this_thread::get_id() == drawing_thread) drawn_list_outdated = true;
}

void screen_manager::refresh_all_screns() {
    for (std::size_t n = 1; n < definitions.size(); ++n) refresh_screen_elements(static_cast<uint8_t>(n));
}

const element_list& screen_manager::get_screen_elements(uint8_t n) {
    if (!drawing) rebuild_if_held(n);
    return screens.at(n);
}

void screen_manager::rebuild_if_held(uint8_t n) {
    {
        std::lock_guard<std::mutex> lock(held_mutex);
        if (held_rebuilds.erase(n) == 0) return;
    }
    rebuild_now(n);
}

void screen_manager::rebuild_now(uint8_t n) {
    if (n == selected_screen) focus_sought = false;
    if (focus_screen == n) {
        focused_element = nullptr;
        active_element = nullptr;
        focus_list_whole = false;
    }
    definitions[n](screens[n]);
}
