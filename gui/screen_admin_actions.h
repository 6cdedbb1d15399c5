#pragma once
#include "gui/widgets/gui_element.h"

// Screen 6: the administration panel screen 5 opened (one file per panel).
void define_screen_6(element_list& list);

// Calibration panel: tare, calibrate against the reference mass, apply.
void start_tare();
void start_calibration();
void apply_calibration();

// New-user panel: registers the form and reports on screen 5.
void register_user();
