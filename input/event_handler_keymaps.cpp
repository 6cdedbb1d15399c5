
/*
 * Holds the fixed tables that turn a keypad keycode into an SDL scancode for each keyboard mode,
 * plus the texts typed for a few scancodes, and picks among them in determine_scancode. Navigation
 * and the int and float field types map one keycode to one scancode. Text fields map a keycode to
 * a list that repeated presses step through, the entry chosen by the press count modulo the list's
 * length. A keycode missing from the active table yields no_scancode, which callers treat as a key
 * that does nothing.
 */
#include "app/workspace/app_workspace.h"
#include "input/event_handler.h"
#include "input/event_handler_log.h"
#include "input/keypad/keypad_keys.h"

// Digits select screens, keys A to D are arrows and 0 is Backspace; star and hash have no entry
// here.
const event_handler::keymap event_handler::navigation_keymap = {
    {keypad::key_1, SDL_SCANCODE_1},    {keypad::key_2, SDL_SCANCODE_2},         {keypad::key_3, SDL_SCANCODE_3},
    {keypad::key_a, SDL_SCANCODE_UP},   {keypad::key_4, SDL_SCANCODE_4},         {keypad::key_5, SDL_SCANCODE_5},
    {keypad::key_6, SDL_SCANCODE_6},    {keypad::key_b, SDL_SCANCODE_LEFT},      {keypad::key_7, SDL_SCANCODE_7},
    {keypad::key_8, SDL_SCANCODE_8},    {keypad::key_9, SDL_SCANCODE_9},         {keypad::key_c, SDL_SCANCODE_RIGHT},
    {keypad::key_d, SDL_SCANCODE_DOWN}, {keypad::key_0, SDL_SCANCODE_BACKSPACE},
};

// In integer fields A erases, B types a minus and 0 is a plain digit.
const event_handler::keymap event_handler::int_in_keymap = {
    {keypad::key_1, SDL_SCANCODE_1},         {keypad::key_2, SDL_SCANCODE_2},     {keypad::key_3, SDL_SCANCODE_3},
    {keypad::key_a, SDL_SCANCODE_BACKSPACE}, {keypad::key_4, SDL_SCANCODE_4},     {keypad::key_5, SDL_SCANCODE_5},
    {keypad::key_6, SDL_SCANCODE_6},         {keypad::key_b, SDL_SCANCODE_MINUS}, {keypad::key_7, SDL_SCANCODE_7},
    {keypad::key_8, SDL_SCANCODE_8},         {keypad::key_9, SDL_SCANCODE_9},     {keypad::key_0, SDL_SCANCODE_0},
};

// Same as the integer table, plus star for the decimal separator.
const event_handler::keymap event_handler::float_in_keymap = {
    {keypad::key_1, SDL_SCANCODE_1},
    {keypad::key_2, SDL_SCANCODE_2},
    {keypad::key_3, SDL_SCANCODE_3},
    {keypad::key_a, SDL_SCANCODE_BACKSPACE},
    {keypad::key_4, SDL_SCANCODE_4},
    {keypad::key_5, SDL_SCANCODE_5},
    {keypad::key_6, SDL_SCANCODE_6},
    {keypad::key_b, SDL_SCANCODE_MINUS},
    {keypad::key_7, SDL_SCANCODE_7},
    {keypad::key_8, SDL_SCANCODE_8},
    {keypad::key_9, SDL_SCANCODE_9},
    {keypad::key_0, SDL_SCANCODE_0},
    {keypad::key_star, SDL_SCANCODE_DECIMALSEPARATOR},
};

// The first entry of each list is what a single press types, and later presses within the timing
// window step on. Lists of one entry never cycle, which keeps Backspace, Shift and Caps single
// presses.
const event_handler::cycle_keymap event_handler::text_in_keymap = {
    {keypad::key_1, {SDL_SCANCODE_1}},
    {keypad::key_2, {SDL_SCANCODE_2, SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C}},
    {keypad::key_3, {SDL_SCANCODE_3, SDL_SCANCODE_D, SDL_SCANCODE_E, SDL_SCANCODE_F}},
    {keypad::key_a, {SDL_SCANCODE_BACKSPACE}},
    {keypad::key_4, {SDL_SCANCODE_4, SDL_SCANCODE_G, SDL_SCANCODE_H, SDL_SCANCODE_I}},
    {keypad::key_5, {SDL_SCANCODE_5, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L}},
    {keypad::key_6, {SDL_SCANCODE_6, SDL_SCANCODE_M, SDL_SCANCODE_N, SDL_SCANCODE_O}},
    {keypad::key_b, {SDL_SCANCODE_LSHIFT}},
    {keypad::key_7, {SDL_SCANCODE_7, SDL_SCANCODE_P, SDL_SCANCODE_Q, SDL_SCANCODE_R, SDL_SCANCODE_S}},
    {keypad::key_8, {SDL_SCANCODE_8, SDL_SCANCODE_T, SDL_SCANCODE_U, SDL_SCANCODE_V}},
    {keypad::key_9, {SDL_SCANCODE_9, SDL_SCANCODE_W, SDL_SCANCODE_X, SDL_SCANCODE_Y, SDL_SCANCODE_Z}},
    {keypad::key_c, {SDL_SCANCODE_CAPSLOCK}},
    {keypad::key_0, {SDL_SCANCODE_0}},
    {keypad::key_star, {SDL_SCANCODE_KP_MULTIPLY, SDL_SCANCODE_DECIMALSEPARATOR, SDL_SCANCODE_MINUS}},
};

// Texts typed for these scancodes in place of their SDL scancode names.
const event_handler::text_keymap event_handler::custom_keymap = {
    {SDL_SCANCODE_KP_MULTIPLY, "*"},
    {SDL_SCANCODE_DECIMALSEPARATOR, "."},
    {SDL_SCANCODE_MINUS, "-"},
};

// Checked before custom_keymap when upper case is in effect, so Shift with minus types an
// underscore.
const event_handler::text_keymap event_handler::custom_shift_keymap = {
    {SDL_SCANCODE_MINUS, "_"},
};

namespace {

// Turns a missing keycode into no_scancode instead of inserting into the map or throwing.
SDL_Scancode look_up(const event_handler::keymap& map, uint16_t keycode) {
    const auto found = map.find(keycode);
    return found == map.end() ? event_handler::no_scancode : found->second;
}

}  // namespace

// The cycle counter only matters for text fields; navigation, int and float ignore it.
SDL_Scancode event_handler::determine_scancode(uint16_t keycode, uint8_t cycle) {
    const auto& input = *app_workspace::get_instance()->kb_input;
    if (input.mode == app_workspace_ns::KB_NAVIGATION) return look_up(navigation_keymap, keycode);
    if (input.mode != app_workspace_ns::KB_INPUT) {
        event_handler_log.error("Unknown kb_input_mode");
        return no_scancode;
    }
    switch (input.input_type) {
        case app_workspace_ns::KB_IN_INT:
            return look_up(int_in_keymap, keycode);
        case app_workspace_ns::KB_IN_FLOAT:
            return look_up(float_in_keymap, keycode);
        case app_workspace_ns::KB_IN_TEXT: {
            const auto found = text_in_keymap.find(keycode);
            if (found == text_in_keymap.end()) return no_scancode;
            // Example: key_7 has five entries, so cycle 6 gives 6 % 5 = 1, which is P; key_8 has
            // four, so cycle 6 gives 6 % 4 = 2, which is U.
            return found->second[cycle % found->second.size()];
        }
        default:
            event_handler_log.error("This kb_input_type has no keymap");
            return no_scancode;
    }
}
