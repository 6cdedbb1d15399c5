#pragma once
#include <SDL.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "spi/rfid_reader.h"

struct kb_event;
struct event_handler_state;

class gui_element;

// Turns keypad presses into the GUI library's keyboard navigation and
// phone-style text entry, acts on card events, and filters SDL events before
// the GUI back-end sees them. Runs on the GUI thread only.
//
// NAVIGATION mode: digits select screens, 0 goes back, the column-4 keys are
// arrows, the hash key (Enter) activates the focused widget or starts editing
// the focused field. INPUT mode: keys type into the field through the keymap of
// its kind until the next Enter.
class event_handler {
public:
    using keymap = std::map<uint16_t, SDL_Scancode>;
    using cycle_keymap = std::map<uint16_t, std::vector<SDL_Scancode>>;
    using text_keymap = std::map<SDL_Scancode, std::string>;

    static const keymap navigation_keymap;
    static const keymap int_in_keymap;
    static const keymap float_in_keymap;
    static const cycle_keymap text_in_keymap;      // multi-press: one list per key, cycled
    static const text_keymap custom_keymap;        // text of scancodes whose SDL name is not the character
    static const text_keymap custom_shift_keymap;  // the same while shift is on

    static constexpr SDL_Scancode no_scancode = SDL_SCANCODE_CLEAR;
    // Presses of one key closer together than this continue its character cycle.
    static constexpr long long multi_press_window_us = 2000000;

    // Parts of the handler's one state object (event_handler_state.h), by
    // their own names; what each means is said there.
    static bool& combo_expanded;
    static uint8_t& key_cycle;
    static std::optional<kb_event>& last_raw_event;
    static bool& cycle_shifted;

    // Pad event from the frame loop: 1 handled or ignored, 0 not acted on.
    static int handle_raw_event(kb_event* event);
    static int handle_rfid_event(rfid_e* event);
    // True: pass the event on to the GUI back-end; false: consumed here.
    static bool handle_sdl_event(const SDL_Event* event);

    static int handle_return_event();
    static int handle_nav_event(kb_event* event);
    static int handle_input_event(kb_event* event);
    // no_scancode when the key has no mapping in the current mode and input type.
    static SDL_Scancode determine_scancode(uint16_t keycode, uint8_t cycle);

    // Pushes a key-down, in INPUT mode its text, then its key-up. With
    // `replace_previous` in text input a Backspace press goes first, erasing the
    // character of the previous press of the cycle.
    static void push_event_to_sdl(SDL_Event* event, bool replace_previous);
    static void create_key_event(SDL_Event* event, SDL_Scancode scancode, Uint16 modifiers);
    static void create_textinput_event(SDL_Event* event, SDL_Scancode scancode);

    static int focused_element_action(gui_element* element);
    static bool can_switch_modes();
    static int rfid_action_user_logged(rfid_e* event);

    // Back to NAVIGATION mode with no cycle in progress (start-up state).
    static void reset();
    // Ends the multi-press cycle in progress: the next press starts a new character.
    static void end_key_cycle();

    // True while a password field has the focus or is being edited: log lines
    // then say that a key was pressed, never which, so the log cannot spell a
    // password back.
    static bool password_field_focused();

    // INPUT mode lasts while a field takes the keys: once a frame has been
    // drawn since it began and no field is being edited (the screen changed,
    // a card logged someone in or out), the keypad navigates again.
    static void end_input_mode_without_a_field();

private:
    static event_handler_state state;  // all of it, in one place
    // Back to NAVIGATION: no password being edited, Shift, Caps and the cycle off.
    static void leave_input_mode();
    static int handle_locked_out_event(const kb_event& event);
    static void push_key_press(SDL_Scancode scancode);
};
