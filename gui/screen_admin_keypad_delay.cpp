#include "app/workspace/app_workspace.h"
#include "gui/screen_admin_panels.h"
#include "gui/screen_building.h"
#include "gui/widgets/gui_observer.h"
#include "gui/widgets/layout.h"

// The keypad thread publishes the last delay between key events; the hash key
// ends the test (the event handler returns to screen 5).
void add_keypad_delay_panel(element_list& list) {
    const app_workspace& ws = *app_workspace::get_instance();
    add_label(list, "SCREEN_6_KB_TESTING_TIP1");
    add_direct(list, empty_line);
    add_label(list, "SCREEN_6_KB_TESTING_TIP");
    add_direct(list, empty_line);
    add_label(list, "SCREEN_6_STOP_TESTING_HASH");
    add_direct(list, empty_line);
    add_label(list, "SCREEN_6_KB_DELAY_MS");
    add_direct(list, same_line);
    add<gui_observer>(list, &ws.kb_delay_ms, -1, -1, -1, app_workspace_ns::medium);
    add_label(list, "SCREEN_6_KB_DELAY_US");
    add_direct(list, same_line);
    add<gui_observer>(list, &ws.kb_delay_us, -1, -1, -1, app_workspace_ns::medium);
}
