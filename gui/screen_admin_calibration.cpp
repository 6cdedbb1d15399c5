#include "gui/screen_admin_panels.h"
#include "gui/screen_building.h"

void add_calibration_panel(element_list& list) { (void)list; }
