/*
 * Turns PC keyboard events at a desk into actions on the simulated keypad and card reader. consume
 * ignores events the station pushed itself, puts a demo card with a deadline for F1-F4, and
 * otherwise keeps a map from PC keys to the pad keys they hold. Each change sends the OR of the
 * held codes to the keypad. A key released sooner than min_hold is topped up with a tap for the
 * remaining time.
 */
#include "sim/desk/desk_keys.h"

#include <array>
#include <vector>

#include "sim/control/device_commands.h"
#include "sim/spi/card_type.h"
#include "sim/spi/sim_keypad.h"
#include "sim/spi/sim_rc522.h"

namespace {

// The cards of the demo users (see scripts/seed_demo_users.sh), for F1-F4.
const std::array<std::vector<uint8_t>, 4> demo_cards{{
    {0x0A, 0x1B, 0x2C, 0x3D},  // admin
    {0x1A, 0x2B, 0x3C, 0x4D},  // nurse
    {0x2A, 0x3B, 0x4C, 0x5D},  // patient1
    {0x3A, 0x4B, 0x5C, 0x6D},  // patient2
}};

// An unknown name gives 0, the same value pad_key_of uses for "no pad key".
uint16_t code_of(const char* name) { return key_code_of(name).value_or(0); }

// SDL numbers the scancodes 1 through 9 and then 0 in a row, on the top row and on the number pad
// alike, so the offset indexes names directly; e.g. SDL_SCANCODE_0 gives index 9, "0".
const char* digit_name(SDL_Scancode scancode) {
    static const char* const names[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) return names[scancode - SDL_SCANCODE_1];
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0) return names[scancode - SDL_SCANCODE_KP_1];
    return nullptr;
}

// Key events of the PC keyboard name the window with the keyboard focus; the
// events the station pushes itself are built zeroed and name none.
bool from_pc_keyboard(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return event.key.windowID != 0;
        case SDL_TEXTINPUT:
            return event.text.windowID != 0;
        case SDL_TEXTEDITING:
            return event.edit.windowID != 0;
        default:
            return false;
    }
}

}  // namespace

desk_keys::desk_keys(std::shared_ptr<sim_keypad> pad, std::shared_ptr<sim_rc522> reader)
    : keypad(std::move(pad)), rc522(std::move(reader)) {}

uint16_t desk_keys::pad_key_of(const SDL_Keysym& key) {
    // Shift+8 and Shift+3 are checked before the digits, so they give star and hash rather than 8
    // and 3.
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    if (shift && key.scancode == SDL_SCANCODE_8) return code_of("*");
    if (shift && key.scancode == SDL_SCANCODE_3) return code_of("#");
    if (const char* digit = digit_name(key.scancode)) return code_of(digit);
    switch (key.scancode) {
        case SDL_SCANCODE_KP_MULTIPLY:
            return code_of("*");
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
        case SDL_SCANCODE_KP_HASH:
            return code_of("#");
        case SDL_SCANCODE_UP:
            return code_of("A");
        case SDL_SCANCODE_LEFT:
            return code_of("B");
        case SDL_SCANCODE_RIGHT:
            return code_of("C");
        case SDL_SCANCODE_DOWN:
            return code_of("D");
        default:
            return 0;
    }
}

int desk_keys::demo_card_of(SDL_Scancode scancode) {
    return scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F4 ? scancode - SDL_SCANCODE_F1 : -1;
}

bool desk_keys::consume(const SDL_Event& event) {
    if (!from_pc_keyboard(event)) return false;
    // Text events from the PC keyboard are consumed here and go no further.
    if (event.type == SDL_TEXTINPUT || event.type == SDL_TEXTEDITING) return true;
    const int card = demo_card_of(event.key.keysym.scancode);
    // With a reader present, F1-F4 are consumed on release as well as on press. Only a first
    // key-down puts a card, so auto-repeat while F1 is held does not present it again; the card is
    // given a deadline of now plus card_tap.
    if (card >= 0 && rc522) {
        if (event.type == SDL_KEYDOWN && event.key.repeat == 0)
            rc522->put_card(std::make_shared<sim_card>(demo_cards[static_cast<std::size_t>(card)], default_card_type()),
                            sim_rc522::clock::now() + card_tap);
        return true;
    }
    if (!keypad) return false;
    if (event.type == SDL_KEYDOWN) {
        if (pad_key_of(event.key.keysym) == 0) return false;
        key_down(event.key);
    } else {
        // A release of a PC key that is not in held is still consumed when it maps to a pad key,
        // so it does not reach the station as an ordinary key.
        if (held.count(event.key.keysym.scancode) == 0) return pad_key_of(event.key.keysym) != 0;
        key_up(event.key);
    }
    return true;
}

void desk_keys::key_down(const SDL_KeyboardEvent& key) {
    if (key.repeat != 0 || held.count(key.keysym.scancode) != 0) return;  // the pad key is held already
    held[key.keysym.scancode] = held_key{pad_key_of(key.keysym), clock::now()};
    keypad->set_held(held_mask());
}

void desk_keys::key_up(const SDL_KeyboardEvent& key) {
    // consume calls this only for scancodes found in held, so at() finds the entry.
    const held_key released = held.at(key.keysym.scancode);
    held.erase(key.keysym.scancode);
    keypad->set_held(held_mask());
    const auto held_for = clock::now() - released.since;
    // E.g. a key held for 20 ms is given a tap of the remaining 40 ms, making up the 60 ms of
    // min_hold.
    if (held_for < min_hold) keypad->tap(released.code, min_hold - held_for);
}

uint16_t desk_keys::held_mask() const {
    uint16_t mask = 0;
    // Codes are combined with OR, so a pad key held by two PC keys, such as Enter and keypad #,
    // stays in the mask until both are up.
    for (const auto& entry : held) mask = static_cast<uint16_t>(mask | entry.second.code);
    return mask;
}
