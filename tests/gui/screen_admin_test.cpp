/*
 * Tests admin screens 5 and 6 in a screen manager on the offscreen window. Parameterised cases log
 * in with a role, or nobody, then set the workspace fields the screens read and compare the
 * screen's joined text. Labels are their own keys because no dictionary is loaded. A further test
 * presses through the menu moves and checks which panel each opens.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "gui/screen_text.h"
#include "gui/screens.h"
#include "gui/widgets/screen_manager.h"
#include "tests/support/case_name.h"
#include "tests/support/gui_fixture.h"

namespace {

// Every test reads and writes this one workspace instance, so each case sets every field the
// screens read before showing one.
app_workspace& ws() { return *app_workspace::get_instance(); }

// Screens 5 and 6 in a screen manager on the offscreen window.
class admin_screens : public offscreen_screens<> {
protected:
    void SetUp() override {
        offscreen_screens::SetUp();
        ws().init_labels();  // no dictionary here: texts are their keys
        use_screens();
    }

    static void log_in(std::uint8_t role) { log_in_as("someone", role); }
    // Switches to `screen`, then joins the texts of the elements the manager now shows, with no
    // focus brackets.
    std::string shown(std::uint8_t screen) {
        show(screen);
        return screen_text(mgr->get_shown_elements(), nullptr);
    }
};

const std::string admin_buttons =
    "SCREEN_5_CALIBRATE_HX | SCREEN_5_ADD_USER | SCREEN_5_TEST_HX_SAMPLES | SCREEN_5_TEST_HX_TIMEOUT | "
    "SCREEN_5_TEST_KB_DELAYS";

// From the cases: role 1 is refused on both screens and role 2 sees the admin content. s5_notice 1
// or 2 adds a notice line above the buttons. s6_view -1 gives the wrong-indicator text, 0 the tare
// or calibration notice, 2 the test progress or results, and 4 the keypad delay panel.
struct screen_case {
    const char* name;
    int role;  // -1: nobody logged in
    std::uint8_t screen;
    int s5_notice, s6_view;
    bool scale_busy, tare_done;
    operation_kind running;
    std::string text;
};

class admin_screen_states : public admin_screens, public testing::WithParamInterface<screen_case> {};

TEST_P(admin_screen_states, show_what_the_role_and_the_state_allow) {
    const screen_case& c = GetParam();
    if (c.role >= 0) log_in(static_cast<std::uint8_t>(c.role));
    ws().s5_notice = c.s5_notice;
    ws().s6_view = c.s6_view;
    ws().hx_measuring = c.scale_busy;
    ws().tare_done = c.tare_done;
    ws().running_operation = c.running;
    // Derived from the operation, so the two fields never disagree within a case.
    ws().test_running = c.running == operation_kind::timing_test;
    // Only the keypad panel shows the delays and only the results view shows the first result.
    // They are set for every case so those views have fixed text.
    ws().kb_delay_ms = 21;
    ws().kb_delay_us = 21345;
    (*ws().test_samples_results)[0].text = "Smps: 160 - 2001 ms";
    EXPECT_EQ(shown(c.screen), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    cases, admin_screen_states,
    testing::Values(
        screen_case{"nobody_on_5", -1, 5, -1, -1, false, false, operation_kind::none,
                    "GT_SCREEN_REQUIRE_USER | SCREEN_5_FUNCTION_DESCRIPTION"},
        screen_case{"nurse_on_5", 1, 5, -1, -1, false, false, operation_kind::none,
                    "GT_INSUFFICIENT_PERMISSION | SCREEN_5_ADMIN_SCREEN_ONLY"},
        screen_case{"nurse_on_6", 1, 6, -1, 0, false, false, operation_kind::none,
                    "GT_INSUFFICIENT_PERMISSION | SCREEN_5_ADMIN_SCREEN_ONLY"},
        screen_case{"admin_on_5", 2, 5, -1, -1, false, false, operation_kind::none, admin_buttons},
        screen_case{"admin_on_5_after_a_registration", 2, 5, 1, -1, false, false, operation_kind::none,
                    "SCREEN_5_USER_CREATED | " + admin_buttons},
        screen_case{"admin_on_5_after_the_keypad_test", 2, 5, 2, -1, false, false, operation_kind::none,
                    "SCREEN_5_FINISHED_TESTING_KB | " + admin_buttons},
        screen_case{"no_panel_chosen", 2, 6, -1, -1, false, false, operation_kind::none, "SCREEN_6_WRONG_INDICATOR"},
        screen_case{"taring", 2, 6, -1, 0, true, false, operation_kind::tare, "SCREEN_6_TARING"},
        screen_case{"calibrating", 2, 6, -1, 0, true, true, operation_kind::calibration, "SCREEN_6_CALIBRATING"},
        // The notice follows the operation, whatever an earlier step left in the flags.
        screen_case{"taring_again_after_a_tare", 2, 6, -1, 0, true, true, operation_kind::tare, "SCREEN_6_TARING"},
        screen_case{"scale_test_running", 2, 6, -1, 2, true, false, operation_kind::timing_test,
                    "SCREEN_6_TESTING_IN_PROGRESS"},
        // A tare done before leaves its flag set.
        screen_case{"scale_test_after_a_tare", 2, 6, -1, 2, true, true, operation_kind::timing_test,
                    "SCREEN_6_TESTING_IN_PROGRESS"},
        screen_case{"count_test_results", 2, 6, -1, 2, false, false, operation_kind::none,
                    "GT_RESULTS | Smps: 160 - 2001 ms"},
        screen_case{"keypad_delay_test", 2, 6, -1, 4, false, false, operation_kind::none,
                    "SCREEN_6_KB_TESTING_TIP1 | SCREEN_6_KB_TESTING_TIP | SCREEN_6_STOP_TESTING_HASH | "
                    "SCREEN_6_KB_DELAY_MS | 21 | SCREEN_6_KB_DELAY_US | 21345"}),
    case_name<screen_case>);

// Each move opens screen 6 with its own s6_view. Only the keypad delay move turns keyboard testing
// on, and the rfind at position 0 checks that the shown text starts with the first tip.
TEST_F(admin_screens, the_menu_buttons_open_their_panels) {
    log_in(2);
    move_to_hx_calibration();
    EXPECT_EQ(mgr->get_selected_screen(), 6);
    EXPECT_EQ(ws().s6_view, app_workspace_ns::s6_view_calibration);
    move_to_user_addition();
    EXPECT_EQ(ws().s6_view, app_workspace_ns::s6_view_user_addition);
    EXPECT_FALSE(ws().get_kb_testing());
    move_to_kb_delay_test();
    EXPECT_EQ(ws().s6_view, app_workspace_ns::s6_view_keypad_test);
    EXPECT_TRUE(ws().get_kb_testing());
    EXPECT_EQ(shown(6).rfind("SCREEN_6_KB_TESTING_TIP1", 0), 0u);
}

}  // namespace
