#include "gui/screen_measurement_list.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/records/measurement_header.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/screen_changes.h"
#include "gui/screen_building.h"
#include "gui/screen_measurement_detail.h"
#include "gui/weight_text.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/gui_holder.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/gui_plot.h"
#include "gui/widgets/gui_selectable.h"
#include "gui/widgets/layout.h"

namespace {

using headers = std::vector<std::unique_ptr<measurement_header>>;

constexpr std::size_t trend_length = 30;
constexpr int trend_plot_height = 60;

// The weights of the newest results in kilograms, oldest on the left, headed by the newest.
void add_trend(element_list& list, const headers& all) {
    const std::size_t shown = std::min(all.size(), trend_length);
    plot_series trend;
    trend.values.reserve(shown);
    for (std::size_t i = shown; i-- > 0;) trend.values.push_back(static_cast<float>(all[i]->median / 1000.0));
    trend.headline = kilogram_text(all.front()->median);
    add<gui_plot>(list, std::move(trend), trend_plot_height, -1, -1, 460, app_workspace_ns::medium);
}

// A row's text: its number and start, then its weight, "12 - 2024-03-01 10:22:33, 70.0 kg".
std::string row_text(measurement_header& header) {
    return std::string(header.get_header_label()) + ", " + kilogram_text(header.median);
}

// Selection 0 keeps numbers above the value, 1 those below it, any other all.
bool kept_by_filter(const measurement_header& header, int selection, int value) {
    const auto number = static_cast<std::int64_t>(header.measurement_number);
    if (selection == 0) return number > value;
    if (selection == 1) return number < value;
    return true;
}

void add_filter(element_list& list, app_workspace& ws) {
    add_label(list, "SCREEN_3_FILTER_LABEL");
    auto* selection = add<gui_combobox>(list, ws.filter_choices.data(), static_cast<int>(ws.filter_choices.size()),
                                        &ws.filter_selection, nullptr, -1, -1, 250, app_workspace_ns::medium);
    selection->set_value_change_action(apply_meas_list_filter);
    add_direct(list, same_line);
    // Narrow enough to stay on screen beside the 250-pixel combo box.
    constexpr int value_width = 190;
    auto* value =
        add<gui_input>(list, IN_INT, &ws.filter_value, 0, -1, -1, value_width, nullptr, app_workspace_ns::medium);
    value->set_min_max(0, std::numeric_limits<int>::max());
    value->set_value_change_action(apply_meas_list_filter);
}

}  // namespace

// The measured person's headers are replaced only on the GUI thread, followed
// by a rebuild; the rows' texts, made from them here, are held by the list.
void define_screen_3(element_list& list) {
    list.clear();
    if (add_access_notice(list, "SCREEN_3_FUNCTION_DESC", false)) return;
    app_workspace& ws = *app_workspace::get_instance();
    const user_workspace& session = *ws.get_userspace();
    add_label(list, "SCREEN_3_USER_MEASURINGS");
    add_direct(list, same_line);
    add_text(list, session.get_measured_username().c_str());
    const headers& all = session.get_user_measur_headers();
    if (all.empty()) {
        add_label(list, "SCREEN_3_MEASUREMENTS_EMPTY");
        return;
    }
    add_trend(list, all);
    auto texts = std::make_shared<std::deque<std::string>>();  // a deque keeps its strings in place as it grows
    // Drawn after the trend, which no key can focus: it reports on no item of its own.
    add<gui_holder>(list, texts);
    add_filter(list, ws);
    add_direct(list, begin_scrollabe_region);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (!kept_by_filter(*all[i], ws.filter_selection, ws.filter_value)) continue;
        const char* text = texts->emplace_back(row_text(*all[i])).c_str();
        add<gui_selectable>(list, text, static_cast<int>(i), &ws.picked_measurement, open_measuring_detail, 0, 0, 0);
    }
    add_direct(list, end_scrollabe_region);
}

void apply_meas_list_filter() { app_workspace::get_instance()->screen_requests().refresh(screen_id::measurement_list); }
