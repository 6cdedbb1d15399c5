/*
 * Starts single or continuous scale measuring from the measuring screen's buttons; a nonzero code
 * from the operation is only logged, with nothing shown on screen here.
 */
#include "app/workspace/app_workspace.h"
#include "gui/screen_log.h"
#include "gui/screens.h"
#include "measuring/operations/measuring_runs.h"

void start_hx_measuring() {
    if (const int result = hx711_measure(*app_workspace::get_instance()); result != 0)
        screen_log.error("HX measuring callback: measuring failed with error code {0}", result);
}

void start_hx_continuous() {
    if (const int result = hx711_continuous_measure(*app_workspace::get_instance()); result != 0)
        screen_log.error("HX measuring callback: failed to start measuring with error code {0}", result);
}
