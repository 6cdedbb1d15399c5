#pragma once
#include "gui/widgets/gui_element.h"

// The five debug screens that replace screens 1 to 5 when the configuration's
// debug_screens is set: 1 to 4 exercise the GUI elements, 5 runs the database
// self-tests (which report through the log and standard output).
void define_screen_1_debug(element_list& list);  // inputs and observers
void define_screen_2_debug(element_list& list);  // combo box and a counting button
void define_screen_3_debug(element_list& list);  // font sizes
void define_screen_4_debug(element_list& list);  // absolute positions
void define_screen_5_debug(element_list& list);  // self-test buttons
