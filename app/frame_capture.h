#pragma once
#include <SDL.h>

#include <string>

// Writes what the window's back buffer holds now as a PNG at `path`; call it
// after the frame is rendered and before it is swapped. GUI thread only.
// Empty on success, else the reason.
std::string write_frame_png(SDL_Window* window, const std::string& path);
