#include "tests/support/workspace_guard.h"

#include <chrono>

#include "app/workspace/app_workspace.h"
#include "app/workspace/main_config.h"
#include "db/db_driver.h"
#include "db/outbox/measurement_outbox.h"
#include "measuring/scale/custom_hx711.h"

workspace_guard::workspace_guard() : saved_config(std::move(app_workspace::get_instance()->config)) {
    app_workspace::get_instance()->config = std::make_unique<main_config>();
}

workspace_guard::~workspace_guard() {
    auto& ws = *app_workspace::get_instance();
    // A run the test left going must end before what it works with goes.
    ws.stop_measuring_run(std::chrono::seconds(10));
    ws.set_scr_mgr(nullptr);  // the test's screen manager may be gone already
    ws.logoff_user();
    ws.db.reset();
    ws.outbox.reset();
    ws.hx711_controller.reset();
    ws.scale_calibrated = true;
    ws.hx_measuring = false;
    ws.hx_continuous = false;
    ws.hx_stop_requested = false;
    ws.live_measurement.reset();
    ws.refresh_screen = false;
    ws.set_kb_testing(false);
    ws.measuring_mode = 0;
    ws.samples_in = 50;
    ws.timeout_in = 1;
    ws.test_running = false;
    ws.password_guesses = login_attempts();
    *ws.test_samples_results = {};
    *ws.test_time_results = {};
    ws.s5_notice = app_workspace_ns::s5_notice_none;
    ws.s6_view = app_workspace_ns::s6_view_none;
    ws.clear_s6_buffers();
    ws.config = std::move(saved_config);
}
