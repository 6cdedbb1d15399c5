#include "gui/debug/debug_screens.h"

void define_screen_4_debug(element_list& list) { list.clear(); }
