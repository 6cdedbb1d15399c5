#include "gui/screens.h"

void start_tare() {}
void start_calibration() {}
void apply_calibration() {}
