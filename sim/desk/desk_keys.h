#pragma once
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

class sim_keypad;
class sim_rc522;

// The PC keyboard at a desk standing in for the station's keypad and card
// reader: its keys press the simulated keypad's keys and present the demo
// users' cards, so they travel the same way as real presses and cards.
//   0-9 (either row)            the digit keys
//   * (keypad *, Shift+8)       the star key
//   Enter, keypad #, Shift+3    the hash key
//   Up, Left, Right, Down       A, B, C, D
//   F1 F2 F3 F4                 a tap of the card of admin, nurse, patient1, patient2
// A pad key is held while the PC key is down, at least min_hold so that the
// keypad's 20 ms poll sees it. Typed text of the PC keyboard is dropped.
// Events pushed by the station itself carry no window and pass untouched.
class desk_keys {
public:
    static constexpr auto min_hold = std::chrono::milliseconds(60);
    static constexpr auto card_tap = std::chrono::milliseconds(500);

    // Either device may be null (then its keys pass on as ordinary events).
    desk_keys(std::shared_ptr<sim_keypad> keypad, std::shared_ptr<sim_rc522> rc522);

    // True when the event came from the PC keyboard and was used (or dropped) here.
    bool consume(const SDL_Event& event);

    // The pad key code of a PC key, 0 when it stands for none.
    static uint16_t pad_key_of(const SDL_Keysym& key);
    // Index 0-3 of the demo card of an F key, -1 for other keys.
    static int demo_card_of(SDL_Scancode scancode);

private:
    using clock = std::chrono::steady_clock;
    struct held_key {
        uint16_t code;
        clock::time_point since;
    };

    void key_down(const SDL_KeyboardEvent& key);
    void key_up(const SDL_KeyboardEvent& key);
    uint16_t held_mask() const;

    std::shared_ptr<sim_keypad> keypad;
    std::shared_ptr<sim_rc522> rc522;
    std::map<SDL_Scancode, held_key> held;  // by the PC key that holds it
};
