/*
 * Runs the keypad's raw events through the workspace's keyboard mode and turns them into screen
 * changes, SDL key events or element actions. handle_raw_event is the entry. During a scale
 * measurement or the delay test only hash may act, and outside them test-flagged events are
 * dropped. Only fresh presses go further; hash is always Return, and the rest go to navigation or
 * input handling. Return toggles between NAVIGATION, where digits pick screens, and INPUT, which
 * is entered only on a focused input field and left on Return or when no field takes the keys any
 * more. Multi-press cycles, Shift, Caps and the combo flag live in event_handler::state and the
 * workspace, shared with the other handler files.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <stdexcept>

#include "app/workspace/app_workspace.h"
#include "app/workspace/screen_changes.h"
#include "gui/widgets/gui_button.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/gui_direct.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/gui_label.h"
#include "gui/widgets/gui_observer.h"
#include "gui/widgets/gui_selectable.h"
#include "gui/widgets/screen_manager.h"
#include "input/event_handler.h"
#include "input/event_handler_log.h"
#include "input/event_handler_state.h"
#include "input/keypad/keyboard.h"
#include "input/keypad/keypad_keys.h"

namespace {

// The test bit only says when the event was captured; during the delay test
// every event carries it, and the hash press must still end the test.
bool is_fresh_press(const kb_event& event) { return (event.flags & ~KB_FLAG_TEST) == KB_FLAG_DOWN; }

// Signed difference in microseconds; example: from 5 s 900000 us to 6 s 100000 us gives 1000000 -
// 800000 = 200000.
long long microseconds_between(const timeval& earlier, const timeval& later) {
    return (static_cast<long long>(later.tv_sec) - earlier.tv_sec) * 1000000LL + (later.tv_usec - earlier.tv_usec);
}

// Throws instead of returning null, so handlers never dereference a missing manager.
screen_manager& screens() {
    screen_manager* mgr = app_workspace::get_instance()->get_scr_mgr();
    if (mgr == nullptr)
        throw std::logic_error("event_handler: no screen manager; lend one with app_workspace::set_scr_mgr first");
    return *mgr;
}

}  // namespace

// Returns the keyboard to NAVIGATION with no field type, Shift and Caps off, all remembered state
// cleared and no letter shown as pending.
void event_handler::reset() {
    auto& ws = *app_workspace::get_instance();
    ws.kb_input->mode = app_workspace_ns::KB_NAVIGATION;
    ws.kb_input->input_type = app_workspace_ns::KB_IN_NONE;
    ws.caps = false;
    ws.shift = false;
    state = {};
    gui_input::letter_pending_until = {};
}

// After this the next press starts a new cycle at entry 0, because there is no last event to time
// it against.
void event_handler::end_key_cycle() {
    state.key_cycle = 0;
    state.cycle_shifted = false;
    state.last_raw_event.reset();
    gui_input::letter_pending_until = {};
}

// Returns whatever the handler it reaches returns; a press that is not fresh gives 1, and a
// test-flagged event outside the test gives 0.
int event_handler::handle_raw_event(kb_event* event) {
    auto& ws = *app_workspace::get_instance();
    if (ws.hx_measuring || ws.get_kb_testing()) return handle_locked_out_event(*event);

    // An event captured while the delay test was running but read after it ended belongs to no
    // test and is dropped.
    if (event->flags & KB_FLAG_TEST) return 0;
    if (password_field_focused())
        event_handler_log.debug("Handling raw event: a key in a password field");
    else
        event_handler_log.debug("Handling raw event: {0}", event->keycode);
    if (!is_fresh_press(*event)) return 1;  // releases and held repeats never act
    // Runs before the hash check, so a Return is handled in NAVIGATION once no field takes the
    // keys any more.
    end_input_mode_without_a_field();
    // Hash acts as Return in every mode.
    if (event->keycode == keypad::key_hash) return handle_return_event();
    switch (ws.kb_input->mode) {
        case app_workspace_ns::KB_NAVIGATION:
            return handle_nav_event(event);
        case app_workspace_ns::KB_INPUT:
            return handle_input_event(event);
        default:
            return 1;
    }
}

// While a scale operation or the keypad delay test runs, only the hash key acts: it ends them.
int event_handler::handle_locked_out_event(const kb_event& event) {
    auto& ws = *app_workspace::get_instance();
    // Releases, held repeats and every other key are swallowed with 0.
    if (event.keycode != keypad::key_hash || !is_fresh_press(event)) {
        event_handler_log.debug("Not handling keyboard events because a hx measuring is ongoing.");
        return 0;
    }
    // When no measurement runs, the delay test is what locks the pad: hash ends it and returns to
    // the admin menu with a finished notice. During a measurement hash only requests a stop.
    if (!ws.hx_measuring) {
        ws.set_kb_testing(false);
        ws.s5_notice = app_workspace_ns::s5_notice_keypad_test_finished;
        ws.screen_requests().show_screen(screen_id::admin_menu);
        ws.screen_requests().refresh(screen_id::admin_menu);
        return 0;
    }
    ws.request_measuring_stop();
    ws.screen_requests().refresh(screen_id::measuring);  // it says the run is stopping
    event_handler_log.info("Recieved event to stop continuous measuring. Stopping...");
    return 0;
}

// Drops INPUT mode when the field it was entered on no longer holds the keys, so the pad is not
// left typing into nothing. Example: INPUT entered at frame 100 stays untouched while the frame
// count is below 102.
void event_handler::end_input_mode_without_a_field() {
    auto& ws = *app_workspace::get_instance();
    if (ws.kb_input->mode != app_workspace_ns::KB_INPUT) return;
    // The Enter that opened the field reaches it in the next frame drawn.
    if (ImGui::GetFrameCount() < state.input_entered_frame + 2) return;
    // A field being edited is both the focus and the GUI library's active item.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const screen_manager* mgr = ws.get_scr_mgr();
    // If there is no active item, the focus is elsewhere or the focus is not an input field, INPUT
    // mode ends.
    if (g.ActiveId != 0 && g.ActiveId == g.NavId && mgr && dynamic_cast<gui_input*>(mgr->get_focused_element())) return;
    event_handler_log.debug("no field takes the keys any more: switching input mode from INPUT to NAVIGATION");
    // leave_input_mode keeps the field type, so it is cleared here separately.
    leave_input_mode();
    ws.kb_input->input_type = app_workspace_ns::KB_IN_NONE;
}

// Shared exit from INPUT, which also forgets the password flag, Shift, Caps and any cycle.
void event_handler::leave_input_mode() {
    auto& ws = *app_workspace::get_instance();
    ws.kb_input->mode = app_workspace_ns::KB_NAVIGATION;
    state.editing_password = false;
    ws.shift = false;
    ws.caps = false;
    end_key_cycle();
}

int event_handler::handle_nav_event(kb_event* event) {
    // Navigation always looks up cycle 0.
    const SDL_Scancode scancode = determine_scancode(event->keycode, 0);
    if (scancode == no_scancode) return 0;
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
        // Example: key_3 maps to SDL_SCANCODE_3, and 3 - 1 + 1 selects screen 3.
        screens().set_selected_screen(static_cast<uint8_t>(scancode - SDL_SCANCODE_1 + 1));
        return 1;
    }
    // key_0 maps to Backspace here, which returns to the previous screen instead of reaching SDL.
    if (scancode == SDL_SCANCODE_BACKSPACE) {
        screens().pop_screen_from_previous();
        return 1;
    }
    // The arrows reach the GUI as a synthetic press.
    push_key_press(scancode);
    return 1;
}

// For text fields, first decides whether this press continues the current cycle, then maps the
// keycode with the cycle count. Shift and Caps only toggle workspace flags, and every other key
// goes to SDL with those flags as modifiers.
int event_handler::handle_input_event(kb_event* event) {
    auto& ws = *app_workspace::get_instance();
    if (ws.kb_input->input_type == app_workspace_ns::KB_IN_TEXT) {
        // Only a key with several characters cycles: a second Backspace (or
        // Shift, Caps) is a press of its own, never a replacement.
        const auto characters = text_in_keymap.find(event->keycode);
        const bool cycles = characters != text_in_keymap.end() && characters->second.size() > 1;
        // Continuing needs the same cycling key pressed again within multi_press_window_us of the
        // last handled press. Example: key_2 pressed twice quickly gives cycle 0 and then 1,
        // typing 2 and then replacing it with a.
        const bool continues_cycle =
            cycles && state.last_raw_event && state.last_raw_event->keycode == event->keycode &&
            microseconds_between(state.last_raw_event->time, event->time) < multi_press_window_us;
        if (continues_cycle) {
            state.key_cycle = static_cast<uint8_t>(state.key_cycle + 1);
        } else {
            end_key_cycle();
            // Shift is for the next character: its whole cycle, then no more.
            if (cycles && ws.shift) {
                state.cycle_shifted = true;
                ws.shift = false;
            }
        }
        // Stored for every text-field press, cycling or not, so pressing a different key breaks a
        // cycle.
        state.last_raw_event = *event;
        // The letter stays open to the next press of its key for the cycle's window: shown underlined.
        if (cycles)
            gui_input::letter_pending_until =
                std::chrono::steady_clock::now() + std::chrono::microseconds(multi_press_window_us);
    }
    const SDL_Scancode scancode = determine_scancode(event->keycode, state.key_cycle);
    if (scancode == no_scancode) return 0;
    // Shift and Caps are never sent to SDL; they only flip the flags that set the modifiers and
    // the letter case.
    if (scancode == SDL_SCANCODE_LSHIFT) {
        ws.shift = !ws.shift;
        return 1;
    }
    if (scancode == SDL_SCANCODE_CAPSLOCK) {
        ws.caps = !ws.caps;
        return 1;
    }
    Uint16 modifiers = 0;
    if (ws.shift) modifiers |= KMOD_LSHIFT;
    if (ws.caps) modifiers |= KMOD_CAPS;
    SDL_Event key;
    create_key_event(&key, scancode, modifiers);
    // A nonzero cycle means this press replaces the character the previous press typed.
    push_event_to_sdl(&key, state.key_cycle != 0);
    return 1;
}

// INPUT can be entered only from NAVIGATION, with no item being edited and an input field focused.
bool event_handler::can_switch_modes() {
    const auto& ws = *app_workspace::get_instance();
    const screen_manager* mgr = ws.get_scr_mgr();
    return ws.kb_input->mode == app_workspace_ns::KB_NAVIGATION && mgr && mgr->get_active_element() == nullptr &&
           dynamic_cast<gui_input*>(mgr->get_focused_element()) != nullptr;
}

// Inside INPUT, Return commits and leaves. In NAVIGATION it enters a focused input field;
// otherwise it activates the focused element or acts on an open combo.
int event_handler::handle_return_event() {
    auto& ws = *app_workspace::get_instance();
    event_handler_log.debug("handling RETURN raw event");
    // A cycle belongs to one field: leaving it or entering another starts afresh.
    end_key_cycle();
    if (ws.kb_input->mode == app_workspace_ns::KB_INPUT) {
        event_handler_log.debug("switching input mode from INPUT to NAVIGATION");
        // Pushed while INPUT and editing_password still hold, so the log line for a password field
        // stays masked.
        push_key_press(SDL_SCANCODE_RETURN);
        leave_input_mode();
        return 1;
    }
    if (can_switch_modes()) {
        event_handler_log.debug("switching input mode from NAVIGATION to INPUT");
        ws.shift = false;
        ws.caps = false;
        // can_switch_modes already checked that the focused element is a gui_input, so the static
        // cast holds.
        const auto* field = static_cast<gui_input*>(screens().get_focused_element());
        state.editing_password = field->in_type == IN_PASSWORD || field->in_type == IN_PASSWORD_VISIBLE;
        push_key_press(SDL_SCANCODE_RETURN);
        ws.kb_input->mode = app_workspace_ns::KB_INPUT;
        // The field's own type selects the keymap that determine_scancode uses from now on.
        ws.kb_input->input_type = field->get_in_type();
        // Recorded so end_input_mode_without_a_field waits until the field has seen this Return.
        state.input_entered_frame = ImGui::GetFrameCount();
        event_handler_log.debug("input type: {0}", ws.kb_input->input_type);
        return 1;
    }
    gui_element* focused = ws.get_scr_mgr() ? ws.get_scr_mgr()->get_focused_element() : nullptr;
    // With an open combo, Return still acts when the manager reports no focused element.
    if (focused == nullptr && !state.combo_expanded) {
        event_handler_log.debug("handling RETURN raw event with no action");
        return 0;
    }
    event_handler_log.debug("calling focused element action");
    return focused_element_action(focused);
}

// Returns 0 without acting for types other than button, combo box and selectable, unless a combo
// is open; otherwise the GUI gets Space as key down, text and key up.
int event_handler::focused_element_action(gui_element* element) {
    const bool activatable = dynamic_cast<gui_button*>(element) || dynamic_cast<gui_combobox*>(element) ||
                             dynamic_cast<gui_selectable*>(element);
    if (dynamic_cast<gui_button*>(element))
        event_handler_log.debug("action of focused element BUTTON");
    else if (dynamic_cast<gui_combobox*>(element))
        event_handler_log.debug("action of focused element COMBOBOX");
    else if (dynamic_cast<gui_direct*>(element))
        event_handler_log.debug("action of focused element DIRECT");
    else if (dynamic_cast<gui_label*>(element))
        event_handler_log.debug("action of focused element LABEL");
    else if (dynamic_cast<gui_observer*>(element))
        event_handler_log.debug("action of focused element OBSERVER");
    else if (dynamic_cast<gui_selectable*>(element))
        event_handler_log.debug("action of focused element SELECTABLE");
    else
        event_handler_log.debug("action of focused element UNKNOWN");
    if (!activatable && !state.combo_expanded) return 0;

    event_handler_log.debug("creating action event");
    SDL_Event event;
    create_key_event(&event, SDL_SCANCODE_SPACE, 0);
    SDL_PushEvent(&event);
    SDL_Event text;
    create_textinput_event(&text, SDL_SCANCODE_SPACE);
    SDL_PushEvent(&text);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    SDL_PushEvent(&event);

    // Activating a combo box sets the flag, and any action while it is set clears it.
    if (dynamic_cast<gui_combobox*>(element) || state.combo_expanded) {
        state.combo_expanded = !state.combo_expanded;
        event_handler_log.debug("setting combo_expanded flag to {0}", state.combo_expanded);
    }
    return 1;
}
