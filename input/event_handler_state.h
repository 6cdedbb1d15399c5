#pragma once
#include <cstdint>
#include <optional>

#include "input/keypad/keyboard.h"

// Everything the event handler remembers between events. One instance,
// event_handler::state; reset() puts it back in one assignment. GUI thread only.
struct event_handler_state {
    // A combo box popup was opened from the pad and is open.
    bool combo_expanded = false;
    // Position in the current multi-press cycle (wraps at 256).
    uint8_t key_cycle = 0;
    // The last pad event handled in text input, for multi-press timing.
    std::optional<kb_event> last_raw_event;
    // The letter cycle in progress was started with Shift on: it types upper
    // case (lower case under Caps) until the cycle ends. Shift itself is off
    // again from the cycle's first press.
    bool cycle_shifted = false;
    // The field INPUT mode was entered on is a password.
    bool editing_password = false;
    // The GUI frame in which INPUT mode began.
    int input_entered_frame = 0;
};
