#include "app/sdl_event_gate.h"

namespace {

// The key an event moves, or -1 when it moves none. Only key events carry a scancode.
int moved_key(const SDL_Event& event) {
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return -1;
    const int scancode = static_cast<int>(event.key.keysym.scancode);
    return scancode >= 0 && scancode < SDL_NUM_SCANCODES ? scancode : -1;
}

}  // namespace

bool sdl_event_gate::take(SDL_Event& out) {
    if (held.empty()) return false;
    const int key = moved_key(held.front());
    if (key >= 0 && moved.test(static_cast<std::size_t>(key))) return false;
    out = held.front();
    held.pop_front();
    return true;
}

void sdl_event_gate::handed_over(const SDL_Event& event) {
    const int key = moved_key(event);
    if (key >= 0) moved.set(static_cast<std::size_t>(key));
}
