#include "gui/screen_building.h"
#include "gui/screens.h"

void define_screen_4(element_list& list) {
    list.clear();
    if (add_access_notice(list, "SCREEN_4_FUNCTION_DESCRIPTION", false)) return;
    add_label(list, "SCREEN_4_FUNCTION_DESCRIPTION");
}
