#include "app/sdl_event_gate.h"

bool sdl_event_gate::take(SDL_Event& out) {
    if (held.empty()) return false;
    const SDL_Event& front = held.front();
    const int scancode = front.key.keysym.scancode;
    if (is_key_event(front) && scancode >= 0 && scancode < SDL_NUM_SCANCODES && moved.test(scancode)) return false;
    out = front;
    held.pop_front();
    return true;
}

void sdl_event_gate::handed_over(const SDL_Event& event) {
    const int scancode = event.key.keysym.scancode;
    if (is_key_event(event) && scancode >= 0 && scancode < SDL_NUM_SCANCODES) moved.set(scancode);
}
