/*
 * Implements the one-line helpers that screen definitions use to append labels, drawing entries,
 * buttons and number-field limits to an element list, and the check that replaces a screen's
 * contents with an access notice. Captions are looked up by dictionary key through
 * get_localized_text; only add_text shows its string as given.
 */
#include "gui/screen_building.h"

#include <fmt/format.h>

#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/localisation.h"
#include "gui/widgets/gui_button.h"
#include "gui/widgets/layout.h"

gui_label* add_label(element_list& list, const char* key, int x, int w, app_workspace_ns::font_size font) {
    return add<gui_label>(list, get_localized_text(key), x, -1, w, font);
}

gui_label* add_text(element_list& list, const char* text, int x, int w) {
    return add<gui_label>(list, text, x, -1, w, app_workspace_ns::medium);
}

void add_direct(element_list& list, void (*draw)()) { add<gui_direct>(list, draw); }

// With limits 1 and 50 the hint is "1", the GT_RANGE_TO text and "50", joined by single spaces.
void limit_number_field(gui_input& input, int min, int max) {
    input.set_min_max(min, max);
    input.set_limits_hint(fmt::format("{} {} {}", min, get_localized_text("GT_RANGE_TO"), max));
}

void add_screen_button(element_list& list, const char* key, void (*action)()) {
    add<gui_button>(list, get_localized_text(key), action, -1, -1, 460, 40, app_workspace_ns::medium);
}

bool add_access_notice(element_list& list, const char* description_key, bool admin_only) {
    const auto& ws = *app_workspace::get_instance();
    if (!ws.has_user()) {
        add_label(list, "GT_SCREEN_REQUIRE_USER");
        add_direct(list, empty_line);
        add_label(list, description_key);
        return true;
    }
    // Roles below 2 count as below administrator. The login check comes first, so a logged-out
    // viewer gets the login notice even on an administrator-only screen.
    if (admin_only && ws.get_userspace()->get_role() < 2) {
        add_label(list, "GT_INSUFFICIENT_PERMISSION");
        add_direct(list, empty_line);
        add_label(list, "SCREEN_5_ADMIN_SCREEN_ONLY");
        return true;
    }
    return false;
}
