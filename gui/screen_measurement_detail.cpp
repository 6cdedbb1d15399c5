#include "gui/screen_measurement_detail.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dictionary/dictionary.h"
#include "app/records/measurement.h"
#include "app/records/measurement_header.h"
#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/record_names.h"
#include "app/workspace/screen_changes.h"
#include "db/db_driver.h"
#include "db/measurement_parts.h"
#include "gui/screen_building.h"
#include "gui/screen_log.h"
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

namespace {

void show_cannot_display(app_workspace& ws) {
    ws.set_err_screen_and_activate(get_localized_text("ERR_S4_QUERY_FAILED"),
                                   get_localized_text("ERR_S4_SELECTED_MEASUREMENT_CANNOT_DISPLAY"));
}

// The picked record read whole; null (logged, error shown) when it cannot be.
std::unique_ptr<measurement> read_single(app_workspace& ws, const measurement_header& header) {
    auto record = std::make_unique<measurement>();
    if (const int rv = ws.db->query_measurement(record.get(), header.id); rv != 0) {
        screen_log.error("Failed to fetch measurement detail (rv: {0}). More details from db_driver logs.", rv);
        show_cannot_display(ws);
        return nullptr;
    }
    screen_log.debug("Successfully retrieved measurement to be shown");
    return record;
}

// The parts joined into one record; null (logged, error shown) when they cannot be read.
std::unique_ptr<measurement> read_continuous(app_workspace& ws, user_workspace& session,
                                             const measurement_header& header) {
    std::vector<measurement> parts;
    if (query_parts_with_samples(*ws.db, parts, header.measurement_number, header.measuree_id) != 0) {
        screen_log.error("Failed to fetch continuous measurment.");
        show_cannot_display(ws);
        return nullptr;
    }
    screen_log.debug("Successfully retrieved continuous measurement. Preparing to be shown..");
    // The joined record holds every sample (its weight is their median); the
    // parts kept for the plot need only their own statistics.
    auto record = std::make_unique<measurement>();
    measurement::prepare_continuous_to_picked(parts, record.get());
    for (measurement& part : parts) part.values = {};
    session.continuous_parts = std::move(parts);
    return record;
}

// The unit of the screen-4 unit choice; none for an index outside the choices.
std::optional<HX711::Mass::Unit> chosen_unit(const app_workspace& ws) {
    if (ws.unit_selection < 0 || static_cast<std::size_t>(ws.unit_selection) >= ws.unit_codes.size()) return {};
    return static_cast<HX711::Mass::Unit>(ws.unit_codes[static_cast<std::size_t>(ws.unit_selection)]);
}

}  // namespace

void open_measuring_detail() {
    app_workspace& ws = *app_workspace::get_instance();
    user_workspace* session = ws.get_userspace();
    if (!session || !ws.db) return;
    const auto& headers = session->get_user_measur_headers();
    // The rows offer existing headers only; anything else is a fault to report, not to follow.
    if (ws.picked_measurement < 0 || static_cast<std::size_t>(ws.picked_measurement) >= headers.size()) {
        screen_log.error("No measurement at list index {0} ({1} listed).", ws.picked_measurement, headers.size());
        show_cannot_display(ws);
        return;
    }
    const measurement_header& header = *headers[static_cast<std::size_t>(ws.picked_measurement)];
    const bool continuous = ws.db->is_measurement_continuous(header.measurement_number, header.measuree_id) == 0;
    std::unique_ptr<measurement> record = continuous ? read_continuous(ws, *session, header) : read_single(ws, header);
    if (!record) return;  // the previous record stays
    // Shown in the unit the screen-4 choice already shows.
    if (const auto unit = chosen_unit(ws)) record->unit = *unit;
    name_record(*ws.db, *record, "DB ERR");
    session->set_picked_hx_measuring(std::move(record));
    ws.screen_requests().refresh(screen_id::measurement_detail);
    ws.screen_requests().show_screen(screen_id::measurement_detail);
}

void unit_select_action() {
    app_workspace& ws = *app_workspace::get_instance();
    user_workspace* session = ws.get_userspace();
    if (!session) return;
    measurement* picked = session->get_picked_hx_measuring();
    const auto unit = chosen_unit(ws);
    if (!picked || !unit) return;
    picked->unit = *unit;
    picked->init_value_strings();
    ws.screen_requests().refresh(screen_id::measurement_detail);
}
