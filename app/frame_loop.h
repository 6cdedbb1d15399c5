#pragma once
#include <SDL.h>

#include <chrono>
#include <functional>

#include "app/inactivity_logout.h"
#include "app/sdl_event_gate.h"

// One pass per frame: drain the device queues and SDL's queue, draw the active
// screen in one full-viewport window, present. Paced by the buffer swap where it waits
// for the display; where it returns at once, the loop sleeps out the rest of the frame.
class frame_loop {
public:
    explicit frame_loop(SDL_Window* window);

    // Runs frames until a quit request; `after_frame` (optional) runs after each present.
    void run(const std::function<void()>& after_frame = {});
    // One frame; false when a quit request was seen in it.
    bool run_frame();

    // Runs in every frame after it is rendered and before it is presented.
    void set_before_present(std::function<void()> hook) { before_present = std::move(hook); }
    // Sees every SDL event first; the events it returns true for go no further.
    void set_sdl_filter(std::function<bool(const SDL_Event&)> filter) { sdl_filter = std::move(filter); }

private:
    // Card events, then keypad events, each to the event handler.
    void drain_device_queues();
    // True when the screen shows the effect of the last key taken: its rebuild
    // drawn, its focus given, its synthetic keys handed to the GUI library. A key
    // waits for that (a bounded number of frames), so that a key pressed while a
    // screen changes lands on the screen that follows.
    bool ready_for_a_key();
    // SDL's events to the GUI back-end; true when a quit request was among them.
    bool drain_sdl_queue();
    // True when the event asks this program to end.
    bool is_quit_request(const SDL_Event& event) const;

    // Holds the frame rate to the display's where the swap does not wait for it.
    void pace_frame(std::chrono::steady_clock::duration swap_time);

    SDL_Window* window;
    Uint32 window_id;
    sdl_event_gate sdl_events;  // SDL events waiting for their frame
    std::chrono::nanoseconds frame_period{16666667};
    std::chrono::steady_clock::time_point next_frame_due;
    inactivity_logout idle;
    int frames_a_key_waited = 0;
    std::function<void()> before_present;
    std::function<bool(const SDL_Event&)> sdl_filter;
};
