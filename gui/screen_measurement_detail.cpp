#include <memory>
#include <string>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "gui/screen_building.h"
#include "gui/screens.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/gui_holder.h"
#include "gui/widgets/gui_observer.h"
#include "gui/widgets/gui_plot.h"
#include "gui/widgets/layout.h"

namespace {

constexpr std::size_t plot_bound = 300;
constexpr int detail_plot_height = 80;

// The counts the observers show, in the types they show them as. The record
// changes only with a rebuild, so copies taken at build time stay current.
struct shown_counts {
    long number = 0;
    int parts = 0;
};

void add_row(element_list& list, const char* key, int w, const std::string& value) {
    add_label(list, key, -1, w);
    add_direct(list, same_line);
    add_text(list, value.c_str());
}

void add_name_row(element_list& list, const char* key, const std::string& name) {
    add_label(list, key);
    add_direct(list, same_line);
    if (name.empty())
        add_label(list, "GT_EMPTY_NULL_STRING");
    else
        add_text(list, name.c_str());
}

template <typename T>
void add_count_row(element_list& list, const char* key, const T* value) {
    add_label(list, key);
    add_direct(list, same_line);
    add<gui_observer>(list, value, -1, -1, -1, app_workspace_ns::medium);
}

// A single measurement's samples, or a continuous one's part medians, in the
// record's unit, with its median as a line across.
plot_series detail_series(const measurement& m, const std::vector<measurement>& parts) {
    const auto in_unit = [&m](double grams) { return HX711::Mass(grams, HX711::Mass::Unit::G).getValue(m.unit); };
    plot_series series;
    series.reference = static_cast<float>(in_unit(m.all_val_median));
    if (!m.continuous) {
        series.values = plot_points(m.values, plot_bound, in_unit(1.0));
        return series;
    }
    series.values.reserve(parts.size());
    for (const measurement& part : parts) series.values.push_back(static_cast<float>(in_unit(part.all_val_median)));
    return series;
}

void define_detail(element_list& list, app_workspace& ws, const user_workspace& session, const measurement& m) {
    // The stored number is a signed 32-bit column, so it fits a long on the
    // 32-bit board as well.
    const auto counts = std::make_shared<shown_counts>(
        shown_counts{static_cast<long>(m.measurement_number), static_cast<int>(m.part_count)});
    add_label(list, "SCREEN_4_UNITS_LAB", -1, 180);
    add_direct(list, same_line);
    auto* unit = add<gui_combobox>(list, ws.unit_choices.data(), static_cast<int>(ws.unit_choices.size()),
                                   &ws.unit_selection, nullptr, 160, -1, 200, app_workspace_ns::medium);
    unit->set_value_change_action(unit_select_action);
    add_count_row(list, "SCREEN_4_MEASUR_NUM_LAB", &counts->number);
    if (m.continuous) add_count_row(list, "SCREEN_4_MEASUR_NUM_PARTS", &counts->parts);
    add_name_row(list, "SCREEN_4_MEASURED_LAB", m.measuree_name);
    add_name_row(list, "SCREEN_4_MEASURED_BY_LAB", m.measurer_name);
    add_label(list, "SCREEN_4_MEASURING_SECTION");
    add_direct(list, indent);
    add_row(list, "SCREEN_4_M_LENGTH", 150, m.length_str);
    add_row(list, "SCREEN_4_M_START", 150, m.start_str);
    add_row(list, "SCREEN_4_M_END", 150, m.end_str);
    add_direct(list, unindent);
    add_label(list, "SCREEN_4_EVERY_X_VAL_SECTION");
    add_direct(list, indent);
    add_row(list, "SCREEN_2_MEDIAN", 150, m.x_val_median_str);
    add_row(list, "SCREEN_2_AVARAGE", 150, m.x_val_avg_str);
    add_direct(list, unindent);
    add_label(list, "SCREEN_4_ALL_VAL_SECTION");
    add_direct(list, indent);
    add_row(list, "SCREEN_2_MEDIAN", -1, m.all_val_median_str);
    add_row(list, "SCREEN_2_AVARAGE", -1, m.all_val_avg_str);
    add_direct(list, unindent);
    add<gui_plot>(list, detail_series(m, session.continuous_parts), detail_plot_height, -1, -1, 460,
                  app_workspace_ns::medium);
    add<gui_holder>(list, counts);  // last: it draws nothing and so reports on no item
}

}  // namespace

// The rows point into the picked measurement, which is replaced only on the
// GUI thread, followed by a rebuild.
void define_screen_4(element_list& list) {
    list.clear();
    if (add_access_notice(list, "SCREEN_4_FUNCTION_DESCRIPTION", false)) return;
    app_workspace& ws = *app_workspace::get_instance();
    const user_workspace& session = *ws.get_userspace();
    add_label(list, "SCREEN_4_TITLE");
    const measurement* picked = session.get_picked_hx_measuring();
    if (!picked || picked->id == 0) {
        add_label(list, "SCREEN_4_NO_MEASUREMENT");
        return;
    }
    define_detail(list, ws, session, *picked);
}
