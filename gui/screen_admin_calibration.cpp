/*
 * Builds the calibration panel of screen 6 and runs its buttons. The panel takes a reference mass,
 * its unit and a sample count, then offers a tare or a calibration depending on tare_done. Once
 * calibration_done is set, it also shows the measured reference unit and offset along with an
 * apply button. Tare and calibration are handed to the measuring operations, while applying turns
 * each calibration_applied outcome into an error screen or a log line, or on success into a notice
 * on screen 5, which is then rebuilt and shown.
 */
#include <string>
#include <utility>

#include "app/dictionary/dictionary.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/screen_changes.h"
#include "gui/screen_admin_actions.h"
#include "gui/screen_admin_panels.h"
#include "gui/screen_building.h"
#include "gui/screen_log.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/gui_label.h"
#include "gui/widgets/gui_observer.h"
#include "gui/widgets/layout.h"
#include "measuring/operations/calibration.h"

namespace {

using app_workspace_ns::medium;

// field_x serves both as the caption width and as the input column, so each input starts right
// where its caption ends.
constexpr int field_x = 220, field_w = 200, result_caption_w = 240;

// A label holding its own text: a number formatted when the panel is built.
class number_label : public gui_label {
public:
    // The base is constructed first, with no text, so text is pointed at owned only once owned has
    // been built.
    explicit number_label(std::string number) : gui_label(nullptr, -1, -1, -1, medium), owned(std::move(number)) {
        text = owned.c_str();
    }

private:
    std::string owned;
};

void add_caption(element_list& list, const char* key, int w) {
    add_label(list, key, -1, w);
    add_direct(list, same_line);
}

// Drawn only while no scale operation runs (screen 6 shows just its running
// label then), so the values the worker wrote are read after it ended.
void add_results(element_list& list, app_workspace& ws) {
    add_direct(list, empty_line);
    add_caption(list, "SCREEN_6_REF_UNIT_LAB", result_caption_w);
    add_text(list, ws.ref_mass_label.c_str());
    add_caption(list, "SCREEN_6_HX_REF_UNIT_LAB", result_caption_w);
    // new_ref_unit's text is formatted once here, so the label shows the value as of the panel's
    // build, while the offset below is observed live.
    add<number_label>(list, ws.new_ref_unit.text());
    add_caption(list, "SCREEN_6_HX_OFFSET_LAB", result_caption_w);
    add<gui_observer>(list, &ws.new_offset, -1, -1, -1, medium);
    add_direct(list, empty_line);
    add_screen_button(list, "SCREEN_6_APPLY_CAL", apply_calibration);
}

}  // namespace

void add_calibration_panel(element_list& list) {
    app_workspace& ws = *app_workspace::get_instance();
    add_caption(list, "SCREEN_6_REF_UNIT_LAB", field_x);
    add<gui_input>(list, IN_INT, &ws.ref_mass_in, 0, field_x, -1, field_w, nullptr, medium);
    add_caption(list, "SCREEN_4_UNITS_LAB", field_x);
    add<gui_combobox>(list, ws.display_unit_names.data(), static_cast<int>(ws.display_unit_names.size()),
                      &ws.ref_mass_unit, nullptr, field_x, -1, field_w, medium);
    add_caption(list, "SCREEN_6_SAMPLES_LAB", field_x);
    // Keeps the sample count between calibration_samples_min and calibration_samples_max.
    limit_number_field(*add<gui_input>(list, IN_INT, &ws.calib_samples_in, 0, field_x, -1, field_w, nullptr, medium),
                       calibration_samples_min, calibration_samples_max);
    add_direct(list, empty_line);
    // Calibration is offered only after a tare; until then the button starts the tare.
    if (ws.tare_done) {
        add_label(list, "SCREEN_6_CALIBRATION_REQ");
        add_screen_button(list, "SCREEN_6_START_CALIBRATION", start_calibration);
    } else {
        add_label(list, "SCREEN_6_TARE_REQ");
        add_screen_button(list, "SCREEN_6_START_TARE", start_tare);
    }
    // The results show only after a calibration in this visit, since move_to_hx_calibration clears
    // calibration_done when the panel is opened while the scale is not measuring.
    if (ws.calibration_done) add_results(list, ws);
}

namespace {

void show_error(app_workspace& ws, const char* title_key, const char* description_key) {
    ws.set_err_screen_and_activate(get_localized_text(title_key), get_localized_text(description_key));
}

// The scale keeps weighing with its old calibration; the screen says what the file holds.
void not_saved(app_workspace& ws, calibration_applied outcome) {
    // Taken by reference; the logger formats it into the {0} placeholder.
    const std::string& path = ws.config->optional_config_path;
    admin_screen_log.error("HX711 calibration not saved to the optional config file '{0}'; the old one stays.", path);
    // A file without the key and a missing file each get their own description; plain not_saved
    // gets the generic one.
    show_error(ws, "ERR_CALIBRATION_NOT_SAVED",
               outcome == calibration_applied::file_lacks_key ? "ERR_CALIBRATION_FILE_LACKS_KEY_DESC"
               : outcome == calibration_applied::no_file      ? "ERR_CALIBRATION_NO_FILE_DESC"
                                                              : "ERR_CALIBRATION_NOT_SAVED_DESC");
}

}  // namespace

// Refusals show their own error screen; nothing more to say here.
void start_tare() { hx711_tare(*app_workspace::get_instance()); }

void start_calibration() { hx711_calibrate(*app_workspace::get_instance()); }

void apply_calibration() {
    app_workspace& ws = *app_workspace::get_instance();
    const calibration_applied outcome = hx711_apply_calibration(ws);
    // Every outcome other than saved returns early, so the success steps below run only after the
    // calibration was written.
    switch (outcome) {
        case calibration_applied::no_scale:
            show_error(ws, "ERR_HX_ERROR", "ERR_HX_NOT_INIT_DESC");
            return;
        // A refusal is only logged; no error screen is shown here.
        case calibration_applied::refused:
            admin_screen_log.error("Failed to apply HX calibration.");
            return;
        case calibration_applied::not_saved:
        case calibration_applied::file_lacks_key:
        case calibration_applied::no_file:
            not_saved(ws, outcome);
            return;
        case calibration_applied::saved:
            break;
    }
    admin_screen_log.info("Successfully applied HX711 calibration");
    // The notice is set before the refresh so that the rebuilt screen 5 shows it.
    ws.s5_notice = app_workspace_ns::s5_notice_calibration_applied;
    ws.screen_requests().refresh(screen_id::admin_menu);
    ws.screen_requests().show_screen(screen_id::admin_menu);
}
