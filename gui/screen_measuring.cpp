#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/dictionary/dictionary.h"
#include "app/records/measurement.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/live_view.h"
#include "gui/screen_building.h"
#include "gui/screens.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/gui_holder.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/gui_plot.h"
#include "gui/widgets/layout.h"

namespace {

using app_workspace_ns::small;

constexpr int live_plot_height = 120;
constexpr int result_plot_height = 60;

// Four rows of statistics from `m`; the labels point into its strings.
void add_result_block(element_list& list, const measurement& m) {
    const auto row = [&list](const char* key, int w, const std::string& value) {
        add_label(list, key, -1, w);
        add_direct(list, same_line);
        add_text(list, value.c_str());
    };
    row("SCREEN_2_X_VAL_MEDIAN", 250, m.x_val_median_str);
    row("SCREEN_2_X_VAL_AVARAGE", 250, m.x_val_avg_str);
    row("SCREEN_2_MEDIAN", -1, m.all_val_median_str);
    row("SCREEN_2_AVARAGE", -1, m.all_val_avg_str);
}

// "70.12 kg"; a reading that rounds to zero shows no minus sign.
std::string weight_text(double grams, const char* kg) {
    double kilograms = grams / 1000.0;
    if (std::fabs(kilograms) < 0.005) kilograms = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s", kilograms, kg);
    return text;
}

// The current weight, its stable mark and the plot of the newest samples, read
// from the workspace's live view every frame (no rebuild needed for a new view).
void add_live_block(element_list& list, const live_view_slot& slot) {
    const char* kg = get_localized_text("GT_KG_UNIT");
    auto snapshot = [&slot, kg] {
        plot_snapshot s;
        std::shared_ptr<const live_view> view = slot.get();
        if (!view) return s;
        s.headline = weight_text(view->current_grams, kg);
        s.marked = view->stable;
        const std::size_t n = view->recent_grams.size();
        const std::size_t shown = std::min(n, live_view::window_size);  // the newest, should a view hold more
        s.values = view->recent_grams.data() + (n - shown);
        s.count = static_cast<int>(shown);
        s.keep = std::move(view);
        return s;
    };
    add<gui_plot>(list, snapshot, get_localized_text("SCREEN_2_STABLE"), live_plot_height, -1, -1, 460,
                  app_workspace_ns::large);
}

void define_running(element_list& list, const app_workspace& ws) {
    add_label(list, "SCREEN_2_MEASURING");
    add_label(list, "SCREEN_2_MEASURING_CANCEL_ENTER");
    add_direct(list, empty_line);
    add_live_block(list, ws.live_measurement);
    std::shared_ptr<const live_view> view = ws.live_measurement.get();
    if (!view || !view->preview) return;
    add_result_block(list, *view->preview);
    add<gui_holder>(list, std::move(view));  // the rows above point into its preview
}

void add_count_input(element_list& list, const char* caption_key, int* value, int min, int max) {
    add_label(list, caption_key, -1, 160);
    add_direct(list, same_line);
    auto* input = add<gui_input>(list, IN_INT, value, 0, 160, -1, 200, nullptr, app_workspace_ns::medium);
    limit_number_field(*input, min, max);
}

void add_mode_rows(element_list& list, app_workspace& ws) {
    if (ws.measuring_mode == 0) {
        add_label(list, "SCREEN_2_SAMPLES_IN_LIMITS", -1, -1, small);
        add_count_input(list, "SCREEN_2_CB1_SAMPLES", &ws.samples_in, 50, 5000);
    } else if (ws.measuring_mode == 1) {
        add_label(list, "SCREEN_2_TIMEOUT_IN_LIMITS", -1, -1, small);
        add_count_input(list, "SCREEN_2_CB1_TIMEOUT", &ws.timeout_in, 1, 60);
        add_direct(list, same_line);
        add_label(list, "GT_SEC_UNIT_BRTS");
    }
}

// The last result points into the user workspace's last measurement, which is
// replaced only on the GUI thread, followed by a rebuild.
void add_last_result(element_list& list, const user_workspace* user) {
    const measurement* last = user ? user->get_last_hx_measuring() : nullptr;
    if (!last || last->values.empty()) {
        add_label(list, "SCREEN_2_NO_LAST_RESULT");
        return;
    }
    add_result_block(list, *last);
    if (last->unstored) add_label(list, "ERR_S2_NOT_STORED");
    add<gui_plot>(list, plot_points(last->values, 200), result_plot_height, -1, -1, 440);
}

void define_idle(element_list& list, app_workspace& ws) {
    const user_workspace* user = ws.get_userspace();
    add_label(list, "SCREEN_2_CHANGED_MEASURED_USER_TIP", -1, -1, small);
    add_label(list, "SCREEN_2_MEASURED_USER");
    add_direct(list, same_line);
    if (user)
        add_text(list, user->get_measured_username().c_str());
    else
        add_label(list, "GT_USER_NO_LOGIN");
    add_label(list, "SCREEN_2_MEASURING_OPTIONS");
    add_direct(list, indent);
    add_label(list, "SCREEN_2_CB1_LABEL", -1, 160);
    add_direct(list, same_line);
    auto* mode =
        add<gui_combobox>(list, ws.measuring_mode_choices.data(), static_cast<int>(ws.measuring_mode_choices.size()),
                          &ws.measuring_mode, nullptr, 160, -1, 200, app_workspace_ns::medium);
    mode->set_refresh_screen(&ws.refresh_screen);  // the mode rows follow the choice at once
    add_mode_rows(list, ws);
    add_direct(list, unindent);
    add_direct(list, empty_line);
    add_screen_button(list, "SCREEN_2_START_MEASURING", start_hx_measuring);
    add_label(list, "GT_OR");
    add_screen_button(list, "SCREEN_2_START_CONTINOUS", start_hx_continuous);
    add_direct(list, empty_line);
    add_label(list, "SCREEN_2_LAST_MEAS_RES");
    add_direct(list, indent);
    add_last_result(list, user);
    add_direct(list, unindent);
}

}  // namespace

void define_screen_2(element_list& list) {
    list.clear();
    if (add_access_notice(list, "SCREEN_2_FUNCTION_DESC", false)) return;
    auto& ws = *app_workspace::get_instance();
    if (!ws.hx_measuring) {
        define_idle(list, ws);
    } else if (ws.hx_stop_requested) {
        add_label(list, "SCREEN_2_WAITING_FOR_FINISH");
        add_label(list, "SCREEN_2_MEASURING_CANCEL_ENTER");
    } else {
        define_running(list, ws);
    }
}
