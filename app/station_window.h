#pragma once
#include <SDL.h>

// SDL's subsystems for the life of the program; `ok` tells whether they started.
class sdl_session {
public:
    sdl_session();
    ~sdl_session();
    sdl_session(const sdl_session&) = delete;
    sdl_session& operator=(const sdl_session&) = delete;
    bool ok = false;
};

// The 480 x 640 portrait window with its OpenGL ES 2.0 context, and the GUI
// library's context and SDL2/OpenGL3 back-ends on top of it.
class station_window {
public:
    static constexpr int width = 480;
    static constexpr int height = 640;

    // Full screen fills the display (a kiosk); else a 480 x 640 window.
    explicit station_window(bool full_screen = false);
    ~station_window();
    station_window(const station_window&) = delete;
    station_window& operator=(const station_window&) = delete;

    SDL_Window* window = nullptr;
    SDL_GLContext gl_context = nullptr;
};
