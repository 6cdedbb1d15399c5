#include "gui/debug/debug_screens.h"
#include "gui/debug/self_tests.h"

void define_screen_5_debug(element_list& list) { list.clear(); }
