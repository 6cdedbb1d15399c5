/*
 * Builds debug screen 3: labels in the small, medium and large fonts and two combo boxes, each
 * followed by a drawn rectangle so that their sizes can be compared. Both combo boxes share one
 * single-item list and one choice index.
 */
#include <utility>

#include "gui/debug/debug_screens.h"
#include "gui/screen_building.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/layout.h"

namespace {

using app_workspace_ns::large;
using app_workspace_ns::medium;
using app_workspace_ns::small;

const char* const combo_items[] = {"TEST"};
int combo_choice = 0;  // one item: always 0

// Each element framed, so that the item sizes of the fonts can be compared.
template <typename T, typename... Args>
void add_framed(element_list& list, Args&&... args) {
    // The arguments are forwarded unchanged to the element's constructor, and the rectangle is
    // then added after that element.
    add<T>(list, std::forward<Args>(args)...);
    add_direct(list, draw_rect);
}

}  // namespace

void define_screen_3_debug(element_list& list) {
    list.clear();
    add_framed<gui_label>(list, "Label size TEST small", -1, -1, -1, small);
    add_framed<gui_label>(list, "Label size TEST normal", -1, -1, -1, medium);
    add_framed<gui_label>(list, "Label size TEST big", -1, -1, -1, large);
    add_framed<gui_label>(list, "label", -1, -1, -1, medium);
    add_framed<gui_combobox>(list, combo_items, 1, &combo_choice, "Combobox", -1, -1, -1, medium);
    add_framed<gui_combobox>(list, combo_items, 1, &combo_choice, "Combobox", -1, -1, -1, medium);
}
