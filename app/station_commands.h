#pragma once
#include <SDL.h>

class control_channel;

// The control channel's view of the station, both answered on the GUI thread
// just before a frame is presented:
//   status         "ok " + station_status_line()
//   screenshot P   that frame as a PNG at P
void add_station_commands(control_channel& channel, SDL_Window* window);
