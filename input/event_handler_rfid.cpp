
/*
 * Handles RFID card reads. Each read prints its serial, then either logs a user in from the login
 * screen or, with a user already logged in, ignores the card, shows an error, captures it for a
 * new user or adds a second person. Reads are ignored entirely during a scale measurement, and
 * reads with time_flag set stop after printing.
 */
#include <cstdio>

#include "app/dictionary/dictionary.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/screen_changes.h"
#include "gui/widgets/screen_manager.h"
#include "input/event_handler.h"
#include "input/event_handler_log.h"

namespace {
// False when there is no screen manager, as well as when another screen is selected.
bool shown(const app_workspace& ws, screen_id screen) {
    return ws.get_scr_mgr() && ws.get_scr_mgr()->get_selected_screen() == screen_number(screen);
}
}  // namespace

int event_handler::handle_rfid_event(rfid_e* event) {
    auto& ws = *app_workspace::get_instance();
    if (ws.hx_measuring) {
        event_handler_log.debug("Not handling keyboard events, because a hx measuring is ongoing.");
        return 1;
    }
    event_handler_log.info("handling RFID event");
    std::printf("RFID serial: ");
    // Bounded by the array size as well as serial_len, so a length larger than the array never
    // reads past it.
    for (unsigned i = 0; i < event->tag.serial_len && i < sizeof event->tag.serial; ++i)
        std::printf("%02x(%d) ", event->tag.serial[i], event->tag.serial[i]);
    std::printf("\n");

    if (event->time_flag) return 0;
    if (ws.has_user()) return rfid_action_user_logged(event);
    if (shown(ws, screen_id::login))
        ws.log_in_user_rfid(&event->tag, false);
    else {
        event_handler_log.error("No user logged in. RFID login only possible from screen 1.");
        ws.card_notice.show("GT_CARD_LOGIN_ON_SCREEN_1");
    }
    return 0;
}

int event_handler::rfid_action_user_logged(rfid_e* event) {
    auto& ws = *app_workspace::get_instance();
    user_workspace& user = *ws.get_userspace();
    // A result of 0 is treated as the card of the user already logged in.
    if (user.compare_rfid_serials(&event->tag) == 0) {
        event_handler_log.info("RFID event handler: user with this RFID is already logged");
        return 1;
    }
    if (user.get_role() == 0) {
        event_handler_log.error("RFID event handler: ");
        ws.set_err_screen_and_activate(get_localized_text("ERR_USER_LOGIN"),
                                       get_localized_text("ERR_USER_ALREADY_LOGGED"));
        return 1;
    }
    // Only a role 2 user on the admin actions screen in its user-addition view captures the card,
    // which is kept in the workspace for that screen instead of logging anyone in.
    const bool capturing_for_new_user = user.get_role() == 2 && shown(ws, screen_id::admin_actions) &&
                                        ws.s6_view == app_workspace_ns::s6_view_user_addition;
    if (capturing_for_new_user) {
        ws.rfid_captured = 1;
        ws.captured_card = std::make_unique<rfid_reader::rfid_tag>(event->tag);
        ws.screen_requests().refresh(screen_id::admin_actions);
        return 0;
    }
    if (user.has_subuser()) {
        event_handler_log.error("RFID event handler: already have user and subuser.");
        ws.card_notice.show("GT_CARD_PERSON_ALREADY_NAMED");
        return 1;
    }
    // The true argument is what sets this apart from the login-screen path.
    ws.log_in_user_rfid(&event->tag, true);
    return 0;
}
