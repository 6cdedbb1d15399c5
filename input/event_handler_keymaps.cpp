#include <spdlog/spdlog.h>

#include "app/workspace/app_workspace.h"
#include "input/event_handler.h"

// Key codes: one bit per key; each row of the pad is one nibble, column 1 its highest bit.
const event_handler::keymap event_handler::navigation_keymap = {
    {0x0008, SDL_SCANCODE_1},    {0x0004, SDL_SCANCODE_2},         {0x0002, SDL_SCANCODE_3},
    {0x0001, SDL_SCANCODE_UP},   {0x0080, SDL_SCANCODE_4},         {0x0040, SDL_SCANCODE_5},
    {0x0020, SDL_SCANCODE_6},    {0x0010, SDL_SCANCODE_LEFT},      {0x0800, SDL_SCANCODE_7},
    {0x0400, SDL_SCANCODE_8},    {0x0200, SDL_SCANCODE_9},         {0x0100, SDL_SCANCODE_RIGHT},
    {0x1000, SDL_SCANCODE_DOWN}, {0x4000, SDL_SCANCODE_BACKSPACE},
};

const event_handler::keymap event_handler::int_in_keymap = {
    {0x0008, SDL_SCANCODE_1}, {0x0004, SDL_SCANCODE_2}, {0x0002, SDL_SCANCODE_3}, {0x0001, SDL_SCANCODE_BACKSPACE},
    {0x0080, SDL_SCANCODE_4}, {0x0040, SDL_SCANCODE_5}, {0x0020, SDL_SCANCODE_6}, {0x0010, SDL_SCANCODE_MINUS},
    {0x0800, SDL_SCANCODE_7}, {0x0400, SDL_SCANCODE_8}, {0x0200, SDL_SCANCODE_9}, {0x4000, SDL_SCANCODE_0},
};

const event_handler::keymap event_handler::float_in_keymap = {
    {0x0008, SDL_SCANCODE_1},
    {0x0004, SDL_SCANCODE_2},
    {0x0002, SDL_SCANCODE_3},
    {0x0001, SDL_SCANCODE_BACKSPACE},
    {0x0080, SDL_SCANCODE_4},
    {0x0040, SDL_SCANCODE_5},
    {0x0020, SDL_SCANCODE_6},
    {0x0010, SDL_SCANCODE_MINUS},
    {0x0800, SDL_SCANCODE_7},
    {0x0400, SDL_SCANCODE_8},
    {0x0200, SDL_SCANCODE_9},
    {0x4000, SDL_SCANCODE_0},
    {0x8000, SDL_SCANCODE_DECIMALSEPARATOR},
};

const event_handler::cycle_keymap event_handler::text_in_keymap = {
    {0x0008, {SDL_SCANCODE_1}},
    {0x0004, {SDL_SCANCODE_2, SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C}},
    {0x0002, {SDL_SCANCODE_3, SDL_SCANCODE_D, SDL_SCANCODE_E, SDL_SCANCODE_F}},
    {0x0001, {SDL_SCANCODE_BACKSPACE}},
    {0x0080, {SDL_SCANCODE_4, SDL_SCANCODE_G, SDL_SCANCODE_H, SDL_SCANCODE_I}},
    {0x0040, {SDL_SCANCODE_5, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L}},
    {0x0020, {SDL_SCANCODE_6, SDL_SCANCODE_M, SDL_SCANCODE_N, SDL_SCANCODE_O}},
    {0x0010, {SDL_SCANCODE_LSHIFT}},
    {0x0800, {SDL_SCANCODE_7, SDL_SCANCODE_P, SDL_SCANCODE_Q, SDL_SCANCODE_R, SDL_SCANCODE_S}},
    {0x0400, {SDL_SCANCODE_8, SDL_SCANCODE_T, SDL_SCANCODE_U, SDL_SCANCODE_V}},
    {0x0200, {SDL_SCANCODE_9, SDL_SCANCODE_W, SDL_SCANCODE_X, SDL_SCANCODE_Y, SDL_SCANCODE_Z}},
    {0x0100, {SDL_SCANCODE_CAPSLOCK}},
    {0x4000, {SDL_SCANCODE_0}},
    {0x8000, {SDL_SCANCODE_KP_MULTIPLY, SDL_SCANCODE_DECIMALSEPARATOR, SDL_SCANCODE_MINUS}},
};

const event_handler::text_keymap event_handler::custom_keymap = {
    {SDL_SCANCODE_KP_MULTIPLY, "*"},
    {SDL_SCANCODE_DECIMALSEPARATOR, "."},
    {SDL_SCANCODE_MINUS, "-"},
};

const event_handler::text_keymap event_handler::custom_shift_keymap = {
    {SDL_SCANCODE_MINUS, "_"},
};

namespace {

SDL_Scancode look_up(const event_handler::keymap& map, uint16_t keycode) {
    const auto found = map.find(keycode);
    return found == map.end() ? event_handler::no_scancode : found->second;
}

}  // namespace

SDL_Scancode event_handler::determine_scancode(uint16_t keycode, uint8_t cycle) {
    const auto& input = *app_workspace::get_instance()->kb_input;
    if (input.mode == app_workspace_ns::KB_NAVIGATION) return look_up(navigation_keymap, keycode);
    if (input.mode != app_workspace_ns::KB_INPUT) {
        spdlog::error("event_handler.cpp - Unknown kb_input_mode");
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
            return found->second[cycle % found->second.size()];
        }
        default:
            spdlog::error("event_handler.cpp - This kb_input_type has no keymap");
            return no_scancode;
    }
}
