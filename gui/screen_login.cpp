/*
 * Builds screen 1 from the login state. Without a session it shows the name and password form,
 * whose inputs write straight into the workspace's buffers. With a session it shows the logged-in
 * name, role and logout button, then, for roles other than 0, the measured-person part. The
 * buttons call the workspace's login and logout functions.
 */
#include "gui/screen_login.h"

#include "app/dictionary/dictionary.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "gui/screen_building.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/layout.h"

namespace {

// Callers pass sizeof of a workspace char array as the capacity, so the buffer and its size always
// come from the same array.
void add_text_input(element_list& list, char* buffer, int capacity, const char* caption_key, input_type type) {
    add<gui_input>(list, type, buffer, capacity, -1, -1, -1, get_localized_text(caption_key), app_workspace_ns::medium);
}

void define_login_form(element_list& list, app_workspace& ws) {
    add_direct(list, empty_line);
    add_label(list, "SCREEN_1_LOGIN_W_RFID");
    add_direct(list, empty_line);
    add_label(list, "GT_OR");
    add_direct(list, empty_line);
    add_text_input(list, ws.login_username, sizeof ws.login_username, "SCREEN_1_USERNAME", IN_TEXT);
    add_text_input(list, ws.login_password, sizeof ws.login_password, "SCREEN_1_PASSWORD", IN_PASSWORD);
    add_direct(list, empty_line);
    add_screen_button(list, "SCREEN_1_LOGIN_BTN", login_action);
}

// With a subuser logged in, shows that name and its logout button; otherwise it shows the subuser
// name input and its login button, never both.
void define_measured_person(element_list& list, app_workspace& ws, const user_workspace& user) {
    add_direct(list, empty_line);
    add_direct(list, empty_line);
    if (user.has_subuser()) {
        add_label(list, "SCREEN_1_LOGGED_SUBUSERNAME");
        add_direct(list, same_line);
        add_text(list, user.get_measured_username().c_str());
        add_screen_button(list, "SCREEN_1_LOGOUT_SUBUSER", logout_subuser);
        return;
    }
    add_label(list, "SCREEN_1_LOGIN_SUBUSER");
    add_text_input(list, ws.subuser_username, sizeof ws.subuser_username, "SCREEN_1_USERNAME", IN_TEXT);
    add_screen_button(list, "SCREEN_1_LOGIN_SUBUSER_BTN", login_subuser);
}

}  // namespace

void define_screen_1(element_list& list) {
    list.clear();
    auto& ws = *app_workspace::get_instance();
    const user_workspace* user = ws.get_userspace();
    if (user == nullptr) {
        define_login_form(list, ws);
        return;
    }
    add_label(list, "SCREEN_1_LOGGED_USERNAME");
    add_direct(list, same_line);
    // add_text shows the name as it stands, since a user name is data and not a dictionary key.
    add_text(list, user->get_username().c_str());
    add_label(list, "SCREEN_1_LOGGED_ROLE");
    add_direct(list, same_line);
    add_text(list, user->get_role_string());
    add_direct(list, empty_line);
    add_screen_button(list, "SCREEN_1_LOGOUT_BTN", logout_action);
    // Role 0 ends the screen after the logout button; every other role gets the measured-person
    // part.
    if (user->get_role() == 0) return;  // a patient names nobody
    define_measured_person(list, ws, *user);
}

void login_action() { app_workspace::get_instance()->log_in_user_cred(); }
void login_subuser() { app_workspace::get_instance()->login_subuser(); }
void logout_action() { app_workspace::get_instance()->logoff_user(); }
void logout_subuser() { app_workspace::get_instance()->logout_subuser(); }
