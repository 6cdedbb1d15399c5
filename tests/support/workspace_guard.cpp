#include "tests/support/workspace_guard.h"

#include <chrono>

#include "app/config/main_config.h"
#include "app/workspace/app_workspace.h"
#include "db/db_driver.h"
#include "db/outbox/measurement_outbox.h"
#include "measuring/scale/custom_hx711.h"

workspace_guard::workspace_guard()
    : saved_state(std::make_unique<app_workspace_state>(*app_workspace::get_instance())),
      saved_config(std::move(app_workspace::get_instance()->config)) {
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
    ws.live_measurement.reset();
    ws.set_kb_testing(false);
    ws.captured_card.reset();
    *ws.test_samples_results = {};
    *ws.test_time_results = {};
    *ws.debug = {};
    static_cast<app_workspace_state&>(ws) = *saved_state;
    ws.config = std::move(saved_config);
}
