#pragma once
#include <SDL.h>

#include <bitset>
#include <deque>

// The GUI library's SDL back-end (Dear ImGui 1.86) keeps only the current up or
// down state of each key, so a key's press and release handed over in the same
// frame are never seen. The gate holds SDL's events in order and lets at most
// one transition per key through per frame; the rest wait for the next frame.
class sdl_event_gate {
public:
    void hold(const SDL_Event& event) { held.push_back(event); }
    // Starts a frame: every key may move once again.
    void next_frame() { moved.reset(); }
    // The oldest held event, unless it would move a key a second time this
    // frame (then it and everything after it wait). False when nothing may pass.
    bool take(SDL_Event& out);
    // Records that `event` reached the back-end (a key transition counts once per frame).
    void handed_over(const SDL_Event& event);
    std::size_t held_count() const { return held.size(); }

private:
    std::deque<SDL_Event> held;
    std::bitset<SDL_NUM_SCANCODES> moved;
};
