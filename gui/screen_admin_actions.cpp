#include "gui/screen_building.h"
#include "gui/screens.h"

void define_screen_6(element_list& list) {
    list.clear();
    if (add_access_notice(list, "SCREEN_6_FUNCTION_DESCRIPTION", true)) return;
    add_label(list, "SCREEN_6_FUNCTION_DESCRIPTION");
}
