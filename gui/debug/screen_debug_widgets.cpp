/*
 * Builds debug screen 2: a three-item combo box, a button that toggles a flag, counts presses and
 * asks for this screen to be rebuilt, and texts that show the flag and the count as they were at
 * the last build.
 */
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "app/workspace/app_workspace.h"
#include "app/workspace/screen_changes.h"
#include "gui/debug/debug_screens.h"
#include "gui/screen_building.h"
#include "gui/widgets/gui_button.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/gui_holder.h"

namespace {

using app_workspace_ns::medium;
using app_workspace_ns::small;

const char* const combo_items[] = {"First option", "Second option", "Third option"};
int combo_choice = 0;  // only the combo box itself reads it back

void test_button_pressed() {
    app_workspace& ws = *app_workspace::get_instance();
    // The toggle and the count change only workspace data; the refresh request makes
    // define_screen_2_debug run again so that the texts pick them up.
    ws.debug->button_toggled = !ws.debug->button_toggled;
    ++ws.debug->button_presses;
    ws.screen_requests().refresh(screen_id::debug_widgets);
}

}  // namespace

void define_screen_2_debug(element_list& list) {
    list.clear();
    const app_workspace::debug_values& v = *app_workspace::get_instance()->debug;
    add<gui_label>(list, "Switched to screen 2", -1, -1, -1, medium);
    add<gui_label>(list, "Select box test, button (callback) test, graph?", -1, -1, -1, small);
    add<gui_combobox>(list, combo_items, 3, &combo_choice, nullptr, -1, -1, -1, medium);
    add<gui_button>(list, "Test Button", test_button_pressed, -1, -1, 400, 50, medium);
    add_text(list, v.button_toggled ? "Great! press it again!" : "Press the button!");
    // The counter's text is fixed when the screen is built; the holder keeps it for the label.
    char counter[48];
    // With 7 presses this reads "Callback counter: 7"; 48 bytes hold the text for any int value.
    std::snprintf(counter, sizeof counter, "Callback counter: %d", v.button_presses);
    auto counter_text = std::make_shared<const std::string>(counter);
    // The text pointer is taken before the shared_ptr is moved into the holder; the move keeps the
    // same string object, so the pointer stays valid while the holder lives.
    add_text(list, counter_text->c_str());
    add<gui_holder>(list, std::move(counter_text));
}
