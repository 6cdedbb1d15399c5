#pragma once
#include <cstdint>
#include <vector>

#include "gui/gui_element.h"

// A screen definition clears the list it is given and fills it anew from the
// workspace's current state, top to bottom in the order things appear.
using screen_definition = void (*)(element_list&);

void define_screen_0(element_list& list);  // error screen
void define_screen_1(element_list& list);  // login, logout, measured person
void define_screen_2(element_list& list);  // measuring
void define_screen_3(element_list& list);  // measurement list
void define_screen_4(element_list& list);  // measurement detail
void define_screen_5(element_list& list);  // administration menu
void define_screen_6(element_list& list);  // administration actions

// The program-owned label that a drawing entry of screen 0 shows (the error
// title or description), or null for any other drawing function.
class gui_label;
const gui_label* program_label_drawn_by(void (*draw)());

// Definitions indexed by screen number: 0..6, or 0..5 with debug screens.
std::vector<screen_definition> screen_definitions(bool debug_screens);

// Screen-1 callbacks bound to its buttons.
void login_action();
void login_subuser();
void logout_action();
void logout_subuser();
