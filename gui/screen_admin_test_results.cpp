#include "app/workspace/app_workspace.h"
#include "gui/screen_admin_panels.h"
#include "gui/screen_building.h"
#include "gui/widgets/gui_label.h"
#include "gui/widgets/layout.h"

// Shown only while no test runs: the lines are then the GUI thread's, and the
// labels point into them until the next test hands over new ones (which
// rebuilds this screen first).
void add_scale_test_results(element_list& list) {
    const app_workspace& ws = *app_workspace::get_instance();
    const auto& lines =
        ws.s6_view == app_workspace_ns::s6_view_scale_test_samples ? *ws.test_samples_results : *ws.test_time_results;
    add_label(list, "GT_RESULTS");
    add_direct(list, empty_line);
    for (const app_workspace::timing_line& line : lines) add<gui_label>(list, line.text.c_str(), -1, -1, -1, line.font);
}
