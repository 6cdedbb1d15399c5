#pragma once
#include "gui/widgets/gui_element.h"

// Screen 1: login by name and password (or card), then who is logged in, the
// measured person and the logouts.
void define_screen_1(element_list& list);

// Its buttons.
void login_action();
void login_subuser();
void logout_action();
void logout_subuser();
