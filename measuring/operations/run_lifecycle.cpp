#include "measuring/operations/run_lifecycle.h"

#include "app/workspace/live_view.h"
#include "measuring/operations/measuring_log.h"
#include "measuring/operations/run_context.h"
#include "measuring/scale/custom_hx711.h"

namespace {

// Screens 2 and 6 show a running operation in place of their forms; whichever
// is shown when it ends, even the error screen, neither keeps the running state.
void rebuild_operation_screens(const run_context& ctx) {
    ctx.request_rebuild(screen_id::measuring);
    ctx.request_rebuild(screen_id::admin_actions);
}

}  // namespace

void run_lifecycle::begin() const {
    const run_flags flags = ctx.flags();
    const operation_kind kind = ctx.kind();
    flags.live.reset();
    // Named before the operation shows as running: the screens tell the operations apart by it.
    flags.running = kind;
    flags.measuring = true;
    flags.continuous = kind == operation_kind::continuous_run;
    flags.stop_requested = false;
    flags.testing = kind == operation_kind::timing_test;
    rebuild_operation_screens(ctx);
}

void run_lifecycle::fail(const char* what) const {
    measuring_log.error("hx711_measurement: the measuring run failed: {0}", what);
    if (ctx.has_scale()) ctx.scale().stop_reading();
    ctx.show_error("ERR_HX_ERROR", "ERR_HX_READ_FAILED_DESC");
}

void show_unstored_error(const run_context& ctx, store_outcome outcome) {
    ctx.show_error("ERR_S2_NOT_STORED",
                   outcome == store_outcome::kept ? "ERR_S2_NOT_STORED_DESC" : "ERR_S2_NOT_KEPT_DESC");
}

void run_lifecycle::end() const {
    const run_flags flags = ctx.flags();
    flags.testing = false;
    flags.live.reset();
    flags.measuring = false;
    flags.continuous = false;
    flags.stop_requested = false;
    flags.running = operation_kind::none;
    rebuild_operation_screens(ctx);
}
