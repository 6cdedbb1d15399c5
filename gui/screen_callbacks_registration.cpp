/*
 * Registers the user typed on the registration form and, on success, sets the administration
 * menu's user-created notice, rebuilds the menu and shows it.
 */
#include <cstdint>

#include "app/workspace/app_workspace.h"
#include "gui/screen_log.h"
#include "gui/screens.h"
#include "gui/widgets/screen_manager.h"

namespace {
constexpr std::uint8_t admin_menu_screen = 5;
}  // namespace

void register_user() {
    app_workspace& ws = *app_workspace::get_instance();
    // On failure the form stays as it is and only the log records it.
    if (ws.register_new_user() != 0) {
        admin_screen_log.error("Failed to register new user.");
        return;
    }
    ws.s5_notice = app_workspace_ns::s5_notice_user_created;
    screen_manager* mgr = ws.get_scr_mgr();
    if (!mgr) return;
    mgr->refresh_screen_elements(admin_menu_screen);
    // The registration has shown the menu already; once in the history is enough.
    if (mgr->get_selected_screen() != admin_menu_screen) mgr->set_selected_screen(admin_menu_screen);
}
