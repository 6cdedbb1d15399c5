#pragma once
#include <memory>
#include <vector>

#include "gui/widgets/screen_definition.h"
#include "gui/widgets/screen_manager.h"

// Definitions indexed by screen number: 0..6, or 0..5 with debug screens.
std::vector<screen_definition> screen_definitions(bool debug_screens);

// A screen manager of the station: the definitions the configuration asks for
// (or those given), between the status bar and the navigation bar. It also
// hands the workspace the screen_changes that carry out what is asked of the
// screens, on the manager lent with app_workspace::set_scr_mgr.
std::unique_ptr<screen_manager> make_screen_manager();
std::unique_ptr<screen_manager> make_screen_manager(std::vector<screen_definition> definitions);

// True while requests of other threads wait for the next frame.
bool screen_requests_waiting();
