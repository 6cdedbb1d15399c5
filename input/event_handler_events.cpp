
/*
 * Turns chosen scancodes into synthetic SDL keyboard and text events and queues them with
 * SDL_PushEvent for the GUI to read as if typed. push_event_to_sdl is the common path. It may
 * first push a Backspace pair to erase the character a multi-press cycle is replacing. It then
 * pushes key down, a text event from create_textinput_event when in input mode, and key up. The
 * text comes from the shift keymap, then the custom keymap, then the SDL scancode name, with
 * letter case set from Shift, the cycle's Shift and Caps.
 */
#include <cctype>
#include <cstring>

#include "app/workspace/app_workspace.h"
#include "input/event_handler.h"
#include "input/event_handler_log.h"
#include "input/event_handler_state.h"

namespace {

// True only in INPUT mode with a text field, so int and float fields never get the erasing
// Backspace.
bool in_text_input() {
    const auto& input = *app_workspace::get_instance()->kb_input;
    return input.mode == app_workspace_ns::KB_INPUT && input.input_type == app_workspace_ns::KB_IN_TEXT;
}

bool is_letter(SDL_Scancode scancode) { return scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z; }

// Queues a press and release of one key with no modifiers, reusing the same event for the release.
void push_up_and_down(SDL_Scancode scancode) {
    SDL_Event event;
    event_handler::create_key_event(&event, scancode, 0);
    SDL_PushEvent(&event);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    SDL_PushEvent(&event);
}

}  // namespace

void event_handler::create_key_event(SDL_Event* event, SDL_Scancode scancode, Uint16 modifiers) {
    // Zeroing first leaves every field not set below, such as the window and repeat count, at
    // zero.
    SDL_zerop(event);
    event->type = SDL_KEYDOWN;
    event->key.timestamp = SDL_GetTicks();
    event->key.state = SDL_PRESSED;
    event->key.keysym.scancode = scancode;
    event->key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    event->key.keysym.mod = modifiers;
}

void event_handler::create_textinput_event(SDL_Event* event, SDL_Scancode scancode) {
    const auto& ws = *app_workspace::get_instance();
    SDL_zerop(event);
    event->type = SDL_TEXTINPUT;
    event->text.timestamp = SDL_GetTicks();
    char* out = event->text.text;
    const std::size_t room = sizeof event->text.text;

    // Shift toggled on for this press and Shift held over from the start of the current letter
    // cycle both count as upper case.
    const bool upper = ws.shift || state.cycle_shifted;
    const auto shifted = custom_shift_keymap.find(scancode);
    if (upper && shifted != custom_shift_keymap.end()) {
        SDL_strlcpy(out, shifted->second.c_str(), room);
        return;
    }
    const auto custom = custom_keymap.find(scancode);
    if (custom != custom_keymap.end()) {
        SDL_strlcpy(out, custom->second.c_str(), room);
        return;
    }
    // Reached only for scancodes in neither map; the password branch keeps the scancode out of the
    // log.
    if (event_handler::password_field_focused())
        event_handler_log.debug("Custom keymaps are missing request scancode (a key in a password field)");
    else
        event_handler_log.debug("Custom keymaps are missing request scancode ({0})", static_cast<int>(scancode));
    // Example of the case rule below: with Caps off and no Shift, upper is false and equals caps,
    // so the name A becomes a; Caps on alone keeps A.
    SDL_strlcpy(out, SDL_GetScancodeName(scancode), room);
    // SDL names letters in upper case; Shift on top of Caps gives lower case.
    if (is_letter(scancode) && ws.caps == upper)
        for (char* c = out; *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
}

void event_handler::push_event_to_sdl(SDL_Event* event, bool replace_previous) {
    const SDL_Scancode scancode = event->key.keysym.scancode;
    if (password_field_focused())
        event_handler_log.debug("Pushing key event: a key in a password field");
    else
        event_handler_log.debug("Pushing key event with scancode: {0} - {1}", static_cast<int>(scancode),
                                SDL_GetKeyName(event->key.keysym.sym));
    // A continued cycle replaces the last character, so a Backspace pair goes ahead of the new
    // key; Return is never a replacement.
    if (replace_previous && in_text_input() && scancode != SDL_SCANCODE_RETURN)
        push_up_and_down(SDL_SCANCODE_BACKSPACE);

    SDL_PushEvent(event);
    const bool input_mode = app_workspace::get_instance()->kb_input->mode == app_workspace_ns::KB_INPUT;
    // Return and Backspace act only as keys; every other key in input mode also carries its
    // character in a text event between down and up.
    if (input_mode && scancode != SDL_SCANCODE_RETURN && scancode != SDL_SCANCODE_BACKSPACE) {
        SDL_Event text;
        create_textinput_event(&text, scancode);
        SDL_PushEvent(&text);
    }
    // The same event is reused for the release, so it keeps the same scancode and modifiers.
    event->type = SDL_KEYUP;
    event->key.state = SDL_RELEASED;
    SDL_PushEvent(event);
}

void event_handler::push_key_press(SDL_Scancode scancode) {
    SDL_Event event;
    create_key_event(&event, scancode, 0);
    push_event_to_sdl(&event, false);
}
