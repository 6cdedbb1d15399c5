#pragma once
#include <cstdint>

// Owns the numbered screens and draws the active one. (Filled in with the GUI.)
class screen_manager {
public:
    void select_screen(uint8_t screen) { active_screen = screen; }
    void render_active_screen() {}
    uint8_t active_screen = 1;
};
