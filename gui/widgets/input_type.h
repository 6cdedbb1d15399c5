#pragma once

// Kind of value a gui_input edits (values fixed).
enum input_type : int {
    IN_INT = 0,
    IN_FLOAT = 1,
    IN_TEXT = 2,
    IN_PASSWORD = 3,          // typed with the numeric keymap, characters masked
    IN_PASSWORD_VISIBLE = 4,  // typed with the numeric keymap, shown
    IN_DOUBLE = 5,
};

// Kind of value a gui_observer shows (values fixed).
enum observed_type : int {
    OBS_INT = 0,    // int, "%d"
    OBS_LONG = 1,   // long, "%ld"
    OBS_FLOAT = 2,  // float, "%.3f"
    OBS_TEXT = 3,   // the pointer itself is a zero-terminated buffer
};
