#pragma once
#include "gui/widgets/gui_element.h"

// Screen 3: the measured person's measurements, filtered by weight; a row
// opens its measurement on screen 4 (open_measuring_detail).
void define_screen_3(element_list& list);

// The filter controls rebuild the list.
void apply_meas_list_filter();
