#pragma once
#include <SDL.h>

class control_channel;

// The control channel's view of the station, answered on the GUI thread just
// before a frame is presented:
//   status         "ok " + station_status_line(), from the next frame
//   screenshot P   the next frame as a PNG at P
//   text           "ok " + station_screen_text(), from the first frame after the
//                  input sent so far has been handled and drawn (two frames in a
//                  row with no device or key event on its way and the shown list
//                  drawn as built), or after 1 s of input that never settles
void add_station_commands(control_channel& channel, SDL_Window* window);
