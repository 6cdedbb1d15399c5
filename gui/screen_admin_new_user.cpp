/*
 * Builds the new-user form of screen 6 over the workspace's fields and registers it. Each row is a
 * caption followed by an input or combo box in one shared column. Year of birth is limited from
 * earliest_birth_year to the current local year, and day to 1 through 31 whatever month is chosen.
 * Registration is done by the workspace; on success the user-created notice is set and screen 5 is
 * rebuilt, and on failure only a log line is written.
 */
#include <array>

#include "app/workspace/app_workspace.h"
#include "app/workspace/birth_year.h"
#include "app/workspace/screen_changes.h"
#include "gui/screen_admin_actions.h"
#include "gui/screen_admin_panels.h"
#include "gui/screen_building.h"
#include "gui/screen_log.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/layout.h"

namespace {

constexpr int caption_width = 220;
constexpr int field_x = 220;
constexpr int field_width = 200;
// With the default width, caption width and input column are equal, so each input starts where its
// caption ends.
void add_caption(element_list& list, const char* key, int width = caption_width) {
    add_label(list, key, -1, width);
    add_direct(list, same_line);
}

void add_text_row(element_list& list, const char* key, input_type type, char* buffer, int capacity) {
    add_caption(list, key);
    add<gui_input>(list, type, buffer, capacity, field_x, -1, field_width, nullptr, app_workspace_ns::medium);
}

void add_int_row(element_list& list, const char* key, int* value, int min, int max) {
    add_caption(list, key);
    auto* input = add<gui_input>(list, IN_INT, value, 0, field_x, -1, field_width, nullptr, app_workspace_ns::medium);
    limit_number_field(*input, min, max);
}

// N is taken from the array type, so the item count the combo box receives always matches the
// array.
template <std::size_t N>
void add_choice_row(element_list& list, const char* key, const std::array<const char*, N>& items, int* index) {
    add_caption(list, key);
    add<gui_combobox>(list, items.data(), static_cast<int>(N), index, nullptr, field_x, -1, field_width,
                      app_workspace_ns::medium);
}

}  // namespace

void add_new_user_panel(element_list& list) {
    app_workspace& ws = *app_workspace::get_instance();
    add_choice_row(list, "SCREEN_6_USR_ROLE", ws.role_names, &ws.role_index);
    add_text_row(list, "SCREEN_6_USR_USERNAME", IN_TEXT, ws.new_user_username, sizeof ws.new_user_username);
    add_text_row(list, "SCREEN_6_USR_PASSWORD", IN_PASSWORD_VISIBLE, ws.new_user_password, sizeof ws.new_user_password);
    // A card read while this panel is shown is captured for the form (and rebuilds it).
    add_caption(list, "SCREEN_6_USR_RFID_IND", 280);
    // Shows only whether a card was captured, not its serial.
    add_label(list, ws.rfid_captured ? "GT_YES" : "GT_NO", field_x);
    add_text_row(list, "SCREEN_6_USR_DESCRIPTION", IN_TEXT, ws.new_user_description, sizeof ws.new_user_description);
    add_text_row(list, "SCREEN_6_USR_NAME", IN_TEXT, ws.new_user_name, sizeof ws.new_user_name);
    add_text_row(list, "SCREEN_6_USR_LASTNAME", IN_TEXT, ws.new_user_lastname, sizeof ws.new_user_lastname);
    add_label(list, "SCREEN_6_USR_DOB", -1, 300);
    // The year, month and day rows are indented under their heading until the unindent below.
    add_direct(list, indent);
    add_int_row(list, "SCREEN_6_USR_YEAR", &ws.year_of_birth, earliest_birth_year, current_local_year());
    add_choice_row(list, "SCREEN_6_USR_MONTH", ws.month_names, &ws.month_index);
    // Days are bounded 1 to 31 for every month.
    add_int_row(list, "SCREEN_6_USR_DAY", &ws.day_of_birth, 1, 31);
    add_direct(list, unindent);
    add_direct(list, empty_line);
    add_screen_button(list, "SCREEN_6_USR_ADD", register_user);
}

void register_user() {
    app_workspace& ws = *app_workspace::get_instance();
    // Any nonzero result counts as failure, and then only the log line below is added here.
    if (ws.register_new_user() != 0) {
        admin_screen_log.error("Failed to register new user.");
        return;
    }
    // The registration has shown the menu; it now says who was added.
    ws.s5_notice = app_workspace_ns::s5_notice_user_created;
    // Refreshed so that the menu is rebuilt with the new notice.
    ws.screen_requests().refresh(screen_id::admin_menu);
}
