#include <memory>
#include <optional>
#include <vector>

#include "app/dictionary/dictionary.h"
#include "app/records/measurement.h"
#include "app/records/measurement_header.h"
#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/record_names.h"
#include "db/db_driver.h"
#include "db/measurement_parts.h"
#include "gui/screen_log.h"
#include "gui/screens.h"
#include "gui/widgets/screen_manager.h"

namespace {

constexpr std::uint8_t list_screen = 3, detail_screen = 4;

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
    if (screen_manager* mgr = ws.get_scr_mgr()) {
        mgr->refresh_screen_elements(detail_screen);
        mgr->set_selected_screen(detail_screen);
    }
}

void apply_meas_list_filter() {
    if (screen_manager* mgr = app_workspace::get_instance()->get_scr_mgr()) mgr->refresh_screen_elements(list_screen);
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
    ws.refresh_screen = true;
}
