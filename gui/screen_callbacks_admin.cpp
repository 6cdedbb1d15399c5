#include <cstdint>

#include "app/workspace/app_workspace.h"
#include "gui/screen_log.h"
#include "gui/screens.h"
#include "gui/widgets/screen_manager.h"
#include "measuring/operations/scale_tests.h"

namespace {

constexpr std::uint8_t admin_actions_screen = 6;

// Opens `view` of screen 6; `rebuild` first when the panel shows nothing that
// a worker fills in (a scale test rebuilds the screen itself when it starts).
void open_admin_view(int view, bool rebuild) {
    app_workspace& ws = *app_workspace::get_instance();
    ws.s6_view = view;
    screen_manager* mgr = ws.get_scr_mgr();
    if (!mgr) return;
    if (rebuild) mgr->refresh_screen_elements(admin_actions_screen);
    mgr->set_selected_screen(admin_actions_screen);
}

}  // namespace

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
