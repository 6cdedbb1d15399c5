#include "gui/debug/debug_screens.h"

void define_screen_2_debug(element_list& list) { list.clear(); }
