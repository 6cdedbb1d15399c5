/*
 * Turns the calibration panel's three buttons into scale operations and reports what
 * apply_calibration returns. Failures go to the log and, except a refusal, to an error screen. A
 * saved calibration sets the administration menu's notice, rebuilds that menu and shows it. Tare
 * and calibration are handed to the operations as they stand.
 */
#include <string>

#include "app/dictionary/dictionary.h"
#include "app/workspace/app_workspace.h"
#include "gui/screen_log.h"
#include "gui/screens.h"
#include "gui/widgets/screen_manager.h"
#include "measuring/operations/calibration.h"

namespace {

constexpr std::uint8_t admin_menu_screen = 5;

void show_error(app_workspace& ws, const char* title_key, const char* description_key) {
    ws.set_err_screen_and_activate(get_localized_text(title_key), get_localized_text(description_key));
}

// The scale keeps weighing with its old calibration; the screen says what the file holds.
void not_saved(app_workspace& ws, calibration_applied outcome) {
    // The path appears only in the log. The error screen takes its description from the outcome,
    // and any outcome other than file_lacks_key or no_file gets the general not-saved text.
    const std::string& path = ws.config->optional_config_path;
    admin_screen_log.error("HX711 calibration not saved to the optional config file '{0}'; the old one stays.", path);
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
    switch (outcome) {
        case calibration_applied::no_scale:
            show_error(ws, "ERR_HX_ERROR", "ERR_HX_NOT_INIT_DESC");
            return;
        // A refusal is only logged; no error screen is opened here.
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
    // The notice is set before the rebuild so the rebuilt menu can carry it.
    ws.s5_notice = app_workspace_ns::s5_notice_calibration_applied;
    if (screen_manager* mgr = ws.get_scr_mgr()) {
        mgr->refresh_screen_elements(admin_menu_screen);
        mgr->set_selected_screen(admin_menu_screen);
    }
}
