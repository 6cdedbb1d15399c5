#include "gui/screen_admin_panels.h"

void add_scale_test_results(element_list& list) { (void)list; }
