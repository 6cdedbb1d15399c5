/*
 * Filters SDL events before the GUI sees them: returning false swallows an event, and true lets it
 * through. Up and Down with nothing focused are swallowed and replaced by a Page Up press. In
 * NAVIGATION, digit keys 1 to 9 pick screens and are swallowed. Key events are logged, with the
 * scancode hidden for password fields.
 */
#include <imgui.h>

#include <cstdlib>

#include "app/workspace/app_workspace.h"
#include "gui/widgets/screen_manager.h"
#include "input/event_handler.h"
#include "input/event_handler_log.h"
#include "input/event_handler_state.h"

namespace {

bool is_vertical_arrow(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return false;
    const SDL_Scancode scancode = event.key.keysym.scancode;
    return scancode == SDL_SCANCODE_DOWN || scancode == SDL_SCANCODE_UP;
}

// True with no GUI context, when the GUI library has no focused item, or when the manager has no
// focused element and no combo is open.
bool nothing_focused(const screen_manager* mgr) {
    const bool library_has_focus = ImGui::GetCurrentContext() != nullptr && ImGui::IsAnyItemFocused();
    return !library_has_focus ||
           ((mgr == nullptr || mgr->get_focused_element() == nullptr) && !event_handler::combo_expanded);
}

}  // namespace

bool event_handler::handle_sdl_event(const SDL_Event* event) {
    auto& ws = *app_workspace::get_instance();
    screen_manager* mgr = ws.get_scr_mgr();
    // Up and Down do nothing until the navigation focus is inside the window; Page Up puts it there.
    if (is_vertical_arrow(*event) && nothing_focused(mgr)) {
        event_handler_log.debug("masking arrow key DOWN as UP {0}", state.combo_expanded);
        push_key_press(SDL_SCANCODE_PAGEUP);
        return false;
    }
    const bool secret = (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP) && password_field_focused();
    if (event->type == SDL_KEYDOWN) {
        const SDL_Scancode scancode = event->key.keysym.scancode;
        if (secret)
            event_handler_log.debug("KEYDOWN in a password field");
        else
            event_handler_log.debug("KEYDOWN scancode: {0}", static_cast<int>(scancode));
        const bool screen_digit = scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9;
        if (ws.kb_input->mode != app_workspace_ns::KB_NAVIGATION || !screen_digit) return true;
        // Example: SDL_SCANCODE_4 has the key name 4, which atoi reads as screen 4.
        const int requested = std::atoi(SDL_GetKeyName(SDL_GetKeyFromScancode(scancode)));
        // An out-of-range screen is only logged, but the key is swallowed either way.
        if (mgr == nullptr || requested > mgr->get_screen_count())
            event_handler_log.debug("Requested screen ({0}) doesn't exist", requested);
        else
            mgr->set_selected_screen(static_cast<uint8_t>(requested));
        return false;
    }
    if (event->type == SDL_KEYUP) {
        if (secret)
            event_handler_log.debug("KEYUP in a password field");
        else
            event_handler_log.debug("KEYUP scancode: {0}", static_cast<int>(event->key.keysym.scancode));
    }
    return true;
}
