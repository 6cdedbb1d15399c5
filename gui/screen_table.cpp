/*
 * Lists the screen-building functions the screen manager is made from, in order; with the debug
 * flag, screens 1 to 5 are swapped for their debug forms and no screen 6 is listed.
 */
#include "gui/debug/debug_screens.h"
#include "gui/screen_admin_actions.h"
#include "gui/screen_admin_menu.h"
#include "gui/screen_error.h"
#include "gui/screen_factory.h"
#include "gui/screen_login.h"
#include "gui/screen_measurement_detail.h"
#include "gui/screen_measurement_list.h"
#include "gui/screen_measuring.h"

std::vector<screen_definition> screen_definitions(bool debug_screens) {
    // The debug list holds six screens, the normal one seven.
    if (debug_screens)
        return {define_screen_0,       define_screen_1_debug, define_screen_2_debug,
                define_screen_3_debug, define_screen_4_debug, define_screen_5_debug};
    return {define_screen_0, define_screen_1, define_screen_2, define_screen_3,
            define_screen_4, define_screen_5, define_screen_6};
}
