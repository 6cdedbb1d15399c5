#pragma once
#include "gui/widgets/gui_element.h"

// Screen 4: the opened measurement, in the chosen display unit.
void define_screen_4(element_list& list);

// A screen-3 row opens the measurement at the workspace's picked_measurement
// (its index in the full list) here.
void open_measuring_detail();
// The unit choice renders the opened measurement's statistics anew.
void unit_select_action();
