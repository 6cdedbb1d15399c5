#include "app/workspace/app_workspace.h"
#include "gui/screen_building.h"
#include "gui/screens.h"

namespace {

// What the last administration action left to report.
void add_screen_5_notice(element_list& list, int notice) {
    switch (notice) {
        case app_workspace_ns::s5_notice_calibration_applied:
            add_label(list, "SCREEN_5_CALIBRATION_APPLIED");
            break;
        case app_workspace_ns::s5_notice_user_created:
            add_label(list, "SCREEN_5_USER_CREATED");
            break;
        case app_workspace_ns::s5_notice_keypad_test_finished:
            add_label(list, "SCREEN_5_FINISHED_TESTING_KB");
            break;
        default:
            break;
    }
}

}  // namespace

void define_screen_5(element_list& list) {
    list.clear();
    add_screen_5_notice(list, app_workspace::get_instance()->s5_notice);
    if (add_access_notice(list, "SCREEN_5_FUNCTION_DESCRIPTION", true)) return;
    add_screen_button(list, "SCREEN_5_CALIBRATE_HX", move_to_hx_calibration);
    add_screen_button(list, "SCREEN_5_ADD_USER", move_to_user_addition);
    add_screen_button(list, "SCREEN_5_TEST_HX_SAMPLES", move_to_hx_test_samp);
    add_screen_button(list, "SCREEN_5_TEST_HX_TIMEOUT", move_to_hx_test_time);
    add_screen_button(list, "SCREEN_5_TEST_KB_DELAYS", move_to_kb_delay_test);
}
