#pragma once
#include "gui/widgets/gui_element.h"

// Screen 5: the administration menu, under the notice of the last action.
void define_screen_5(element_list& list);

// Each opens its panel of screen 6 (and starts what the panel shows: a scale
// timing test, the keypad delay test).
void move_to_hx_calibration();
void move_to_user_addition();
void move_to_hx_test_samp();
void move_to_hx_test_time();
void move_to_kb_delay_test();
