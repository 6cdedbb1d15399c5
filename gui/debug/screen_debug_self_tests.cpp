/*
 * Builds debug screen 5: a small note pointing to the logs, then one fixed-size button for each
 * entry of a caption-and-self-test table, in table order.
 */
#include "gui/debug/debug_screens.h"
#include "gui/debug/self_tests.h"
#include "gui/screen_building.h"
#include "gui/widgets/gui_button.h"

namespace {

// Pairs a caption with the function its button runs; a plain function pointer, so an entry carries
// no state.
struct self_test_button {
    const char* caption;
    void (*run)();
};

// In the order shown; the first four captions all run the binary select self-test.
const self_test_button buttons[] = {
    {"Test db function", invoke_sql_debug},           {"HX samples scale", invoke_sql_debug},
    {"HX timeout scale", invoke_sql_debug},           {"Test sql 1", invoke_sql_debug},
    {"Test login sql", test_user_login_sql},          {"Test creds sql", test_user_creds_sql},
    {"Test headers sql", test_user_meas_header_sql},  {"Test increment sql", test_user_inc_measur_cnt},
    {"Test uname ava sql", test_user_is_uname_avail}, {"Test rfid ava sql", test_user_is_rfid_avail},
    {"Insert measur tst", test_measurement_query},
};

}  // namespace

void define_screen_5_debug(element_list& list) {
    list.clear();
    add<gui_label>(list, "Test/ debug functions dont always have GUI. View logs for information", -1, -1, -1,
                   app_workspace_ns::small);
    // Each button is 460 by 40 whatever its caption.
    for (const self_test_button& b : buttons)
        add<gui_button>(list, b.caption, b.run, -1, -1, 460, 40, app_workspace_ns::medium);
}
