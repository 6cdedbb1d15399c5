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

}  // namespace

// Refusals show their own error screen; nothing more to say here.
void start_tare() { hx711_tare(*app_workspace::get_instance()); }

void start_calibration() { hx711_calibrate(*app_workspace::get_instance()); }

void apply_calibration() {
    app_workspace& ws = *app_workspace::get_instance();
    switch (hx711_apply_calibration(ws)) {
        case calibration_applied::no_scale:
            show_error(ws, "ERR_HX_ERROR", "ERR_HX_NOT_INIT_DESC");
            return;
        case calibration_applied::refused:
            admin_screen_log.error("Failed to apply HX calibration.");
            return;
        case calibration_applied::not_saved:
            // The scale weighs with the new values now; the next start would not.
            admin_screen_log.error("HX711 calibration applied but not saved to the optional config file '{0}'.",
                                   ws.config->optional_config_path);
            show_error(ws, "ERR_CALIBRATION_NOT_SAVED", "ERR_CALIBRATION_NOT_SAVED_DESC");
            return;
        case calibration_applied::saved:
            break;
    }
    admin_screen_log.info("Successfully applied HX711 calibration");
    ws.s5_notice = app_workspace_ns::s5_notice_calibration_applied;
    if (screen_manager* mgr = ws.get_scr_mgr()) {
        mgr->refresh_screen_elements(admin_menu_screen);
        mgr->set_selected_screen(admin_menu_screen);
    }
}
