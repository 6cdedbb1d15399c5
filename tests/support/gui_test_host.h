#pragma once
#include <SDL.h>

#include <functional>
#include <memory>

#include "app/station_window.h"

// The station's window, GL context and GUI context on SDL's offscreen driver,
// with frames that draw whatever a test gives them inside one full-size window.
// Keys go straight to the GUI library's key state, one transition per frame.
class gui_test_host {
public:
    gui_test_host();
    ~gui_test_host();

    // One frame drawing `draw` in a window that has keyboard focus.
    void frame(const std::function<void()>& draw);
    // Two frames: `key` down in the first, up in the second.
    void press(SDL_Scancode key, const std::function<void()>& draw);
    // Characters typed into the active text field in one frame.
    void type(const char* text, const std::function<void()>& draw);

    station_window& window() { return *win; }

private:
    std::unique_ptr<sdl_session> sdl;
    std::unique_ptr<station_window> win;
};
