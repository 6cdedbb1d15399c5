#include "gui/screen_building.h"
#include "gui/screens.h"

void define_screen_2(element_list& list) {
    list.clear();
    if (add_access_notice(list, "SCREEN_2_FUNCTION_DESC", false)) return;
    add_label(list, "SCREEN_2_FUNCTION_DESC");
}
