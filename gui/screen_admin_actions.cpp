/*
 * Builds screen 6. When the access notice takes the place of the content, nothing else is added;
 * while the scale is measuring, only a label naming the running operation is shown; otherwise the
 * panel selected by s6_view is added, or a wrong-indicator label when the view is unknown.
 */
#include "gui/screen_admin_actions.h"

#include "app/workspace/app_workspace.h"
#include "gui/screen_admin_panels.h"
#include "gui/screen_building.h"

namespace {

// While a tare, a calibration or a scale test runs the screen says only which.
const char* running_notice(const app_workspace& ws) {
    // Any other operation kind, tare included, shows the taring notice.
    switch (ws.running_operation.load()) {
        case operation_kind::timing_test:
            return "SCREEN_6_TESTING_IN_PROGRESS";
        case operation_kind::calibration:
            return "SCREEN_6_CALIBRATING";
        default:
            return "SCREEN_6_TARING";
    }
}

}  // namespace

void define_screen_6(element_list& list) {
    list.clear();
    if (add_access_notice(list, "SCREEN_6_FUNCTION_DESCRIPTION", true)) return;
    const app_workspace& ws = *app_workspace::get_instance();
    if (ws.hx_measuring) {
        add_label(list, running_notice(ws));
        return;
    }
    switch (ws.s6_view) {
        case app_workspace_ns::s6_view_calibration:
            add_calibration_panel(list);
            break;
        case app_workspace_ns::s6_view_user_addition:
            add_new_user_panel(list);
            break;
        case app_workspace_ns::s6_view_scale_test_samples:
        // Both scale test views share one results panel.
        case app_workspace_ns::s6_view_scale_test_time:
            add_scale_test_results(list);
            break;
        case app_workspace_ns::s6_view_keypad_test:
            add_keypad_delay_panel(list);
            break;
        default:
            add_label(list, "SCREEN_6_WRONG_INDICATOR");
            break;
    }
}
