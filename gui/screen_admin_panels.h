#pragma once
#include "gui/widgets/gui_element.h"

// The panels of screen 6 (administration actions), one per file; define_screen_6
// picks the open one.
void add_calibration_panel(element_list& list);   // tare, calibration, apply
void add_new_user_panel(element_list& list);      // the registration form
void add_scale_test_results(element_list& list);  // count or time test results
void add_keypad_delay_panel(element_list& list);  // keypad delay test
