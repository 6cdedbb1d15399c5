#pragma once
#include <cstdint>

// The station's screens by number: the numbers are what the status bar and the
// control channel show and what the digit keys select.
enum class screen_id : std::uint8_t {
    error = 0,               // the error screen
    login = 1,               // login, logout, measured person
    measuring = 2,           // measuring runs
    measurement_list = 3,    // the measured person's measurements
    measurement_detail = 4,  // one measurement
    admin_menu = 5,          // administration menu
    admin_actions = 6,       // calibration, new user, timing tests, keypad test

    // With debug screens on, these take the places of screens 1 to 5.
    debug_widgets = 2,  // combo box and the test button
};

constexpr std::uint8_t screen_number(screen_id id) { return static_cast<std::uint8_t>(id); }
