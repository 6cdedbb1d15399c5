#pragma once
#include "gui/widgets/gui_element.h"

// Screen 2: the run's form, the live view while a run goes on, the last result.
void define_screen_2(element_list& list);

// Its buttons: start a single or a continuous measuring run (failures are
// logged; the run itself shows the error screen).
void start_hx_measuring();
void start_hx_continuous();
