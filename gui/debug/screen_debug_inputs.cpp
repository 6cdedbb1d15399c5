#include "gui/debug/debug_screens.h"

void define_screen_1_debug(element_list& list) { list.clear(); }
