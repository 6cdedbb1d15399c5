#include "gui/screen_admin_menu.h"

#include "app/workspace/app_workspace.h"
#include "app/workspace/screen_changes.h"
#include "gui/screen_building.h"
#include "gui/screen_log.h"
#include "measuring/operations/scale_timing.h"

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

// Opens `view` of screen 6; `rebuild` first when the panel shows nothing that
// a worker fills in (a scale test rebuilds the screen itself when it starts).
void open_admin_view(int view, bool rebuild) {
    app_workspace& ws = *app_workspace::get_instance();
    ws.s6_view = view;
    if (rebuild) ws.screen_requests().refresh(screen_id::admin_actions);
    ws.screen_requests().show_screen(screen_id::admin_actions);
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

void move_to_hx_calibration() {
    app_workspace& ws = *app_workspace::get_instance();
    // A result left from an earlier visit is not offered again: a calibration
    // is applied when it was just measured. A tare already done still counts.
    if (!ws.hx_measuring) ws.calibration_done = false;
    open_admin_view(app_workspace_ns::s6_view_calibration, true);
}

void move_to_user_addition() { open_admin_view(app_workspace_ns::s6_view_user_addition, true); }

void move_to_hx_test_samp() {
    open_admin_view(app_workspace_ns::s6_view_scale_test_samples, false);
    if (const int result = test_hx_samples(*app_workspace::get_instance()); result != 0)
        admin_screen_log.error("Scale count test not started (code {0}).", result);
}

void move_to_hx_test_time() {
    open_admin_view(app_workspace_ns::s6_view_scale_test_time, false);
    if (const int result = test_hx_timeout(*app_workspace::get_instance()); result != 0)
        admin_screen_log.error("Scale time test not started (code {0}).", result);
}

void move_to_kb_delay_test() {
    app_workspace::get_instance()->set_kb_testing(true);
    open_admin_view(app_workspace_ns::s6_view_keypad_test, true);
}
