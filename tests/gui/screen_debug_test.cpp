/*
 * Checks the debug screen set: screens 1 to 5 are built with known debug values, and each one's
 * element kinds and visible text are compared with the expected ones. The test button's toggle and
 * press counter are exercised, and each self-test button is matched to its routine and size. The
 * fixture loads `screen_definitions(true)` into a manager on the offscreen window. `shown()`
 * builds and draws a screen before the manager's shown list is read. `kinds_of` turns a list into
 * one letter per element, so order and type are compared in a single string.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/workspace/app_workspace.h"
#include "gui/debug/self_tests.h"
#include "gui/screen_text.h"
#include "gui/screens.h"
#include "gui/widgets/gui_button.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/gui_direct.h"
#include "gui/widgets/gui_holder.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/gui_label.h"
#include "gui/widgets/gui_observer.h"
#include "gui/widgets/screen_manager.h"
#include "tests/support/case_name.h"
#include "tests/support/gui_fixture.h"

namespace {

// Shorthand for the workspace singleton; every test here dereferences it without checking it.
app_workspace& ws() { return *app_workspace::get_instance(); }

// One letter per element: Label, Input, Combo box, Button, Observer, Direct drawing, Holder.
char kind_of(const gui_element& e) {
    // The first cast that succeeds decides the letter, so an element that is more than one of
    // these types gets the earlier letter.
    if (dynamic_cast<const gui_label*>(&e)) return 'L';
    if (dynamic_cast<const gui_input*>(&e)) return 'I';
    if (dynamic_cast<const gui_combobox*>(&e)) return 'C';
    if (dynamic_cast<const gui_button*>(&e)) return 'B';
    if (dynamic_cast<const gui_observer*>(&e)) return 'O';
    if (dynamic_cast<const gui_direct*>(&e)) return 'D';
    if (dynamic_cast<const gui_holder*>(&e)) return 'H';
    return '?';
}

// For example, a list holding a label, an input and a button gives "LIB".
std::string kinds_of(const element_list& list) {
    std::string kinds;
    for (const auto& e : list) kinds += kind_of(*e);
    return kinds;
}

// The debug screens in a screen manager on the offscreen window.
class debug_screens : public offscreen_screens<> {
protected:
    void SetUp() override {
        offscreen_screens::SetUp();
        // The definitions built with true are the set whose five screens the tests below read.
        use_screens(screen_definitions(true));
    }

    // Screen n built anew and drawn a few frames (the GUI library asserts on clashing identifiers).
    const element_list& shown(std::uint8_t n) {
        show(n);
        for (int i = 0; i < 2; ++i) draw();
        return mgr->get_shown_elements();
    }
};

// One parameterised case: the test-name suffix, the screen number, the expected kind letters, and
// the expected texts joined by " | ".
struct screen_case {
    const char* name;
    std::uint8_t screen;
    std::string kinds;
    std::string text;
};

class debug_screen_contents : public debug_screens, public testing::WithParamInterface<screen_case> {};

TEST_P(debug_screen_contents, hold_their_elements_in_order_and_show_the_test_values) {
    const screen_case& c = GetParam();
    // The values are set before the screen is built, so its inputs and observers show them: 42,
    // 2.500, abc, and "****" for the four-character password.
    app_workspace::debug_values& v = *ws().debug;
    v.test_int = 42;
    v.test_float = 2.5f;
    std::strcpy(v.text, "abc");
    std::strcpy(v.password, "1234");
    // The third of the positions screen's inputs is the only one with text, so "x" appears in that
    // screen's text just before "in 3".
    std::strcpy(v.inputs[2], "x");
    const element_list& list = shown(c.screen);
    EXPECT_EQ(kinds_of(list), c.kinds);
    // A null focus means no element is treated as focused while the text is gathered.
    EXPECT_EQ(screen_text(list, nullptr), c.text);
}

// Captions of the eleven self-test buttons in screen order, joined the way `screen_text` joins
// them.
const std::string self_test_captions =
    "Test db function | HX samples scale | HX timeout scale | Test sql 1 | Test login sql | Test creds sql | "
    "Test headers sql | Test increment sql | Test uname ava sql | Test rfid ava sql | Insert measur tst";

// `case_name` turns each case's name into the test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    cases, debug_screen_contents,
    testing::Values(
        screen_case{"inputs", 1, "LLILILILIDDDDLLILLDOLDOLDO",
                    "Inputs test | Int input | 42 | Float input | 2.500 | Text input | abc | Password input | **** | "
                    "Following line is defined with absolute positions and width (that's why the position is "
                    "misaligned to other elements | Int input: | 42 | This should be on next line | Int observable:  "
                    "| 42 | Float observable:  | 2.500 | String observable:  | abc"},
        screen_case{"widgets", 2, "LLCBLLH",
                    "Switched to screen 2 | Select box test, button (callback) test, graph? | First option | Test "
                    "Button | Press the button! | Callback counter: 0"},
        screen_case{"fonts", 3, "LDLDLDLDCDCD",
                    "Label size TEST small | Label size TEST normal | Label size TEST big | label | TEST | Combobox | "
                    "TEST | Combobox"},
        screen_case{"positions", 4, "LDLDLDLDLDDDIDIDIDID",
                    "SMALL | Small | NORMAL | Normal | Large |  | in 1 |  | in 2 | x | in 3 |  | in 4"},
        screen_case{"self_tests", 5, "LBBBBBBBBBBB",
                    "Test/ debug functions dont always have GUI. View logs for information | " + self_test_captions}),
    case_name<screen_case>);

TEST_F(debug_screens, are_five_in_place_of_the_six_screens) { EXPECT_EQ(mgr->get_screen_count(), 5); }

TEST_F(debug_screens, the_test_button_toggles_its_message_and_counts_the_presses) {
    const auto press = [this] {
        // Index 3 of screen 2's list "LLCBLLH" is its only button.
        auto* button = dynamic_cast<gui_button*>(mgr->get_shown_elements().at(3).get());
        ASSERT_NE(button, nullptr);
        button->action();
        draw();
    };
    const auto status = [this] {
        const auto texts = screen_texts(mgr->get_shown_elements(), nullptr);
        // The last two texts of screen 2 are the button's message label and the counter label, as
        // in "Press the button! / Callback counter: 0".
        return texts.at(texts.size() - 2) + " / " + texts.back();
    };
    shown(2);
    press();
    EXPECT_TRUE(ws().debug->button_toggled);
    EXPECT_EQ(status(), "Great! press it again! / Callback counter: 1");
    // A second press turns the toggle back off while the counter keeps counting, so it reaches 2.
    press();
    EXPECT_FALSE(ws().debug->button_toggled);
    EXPECT_EQ(ws().debug->button_presses, 2);
    EXPECT_EQ(status(), "Press the button! / Callback counter: 2");
}

TEST_F(debug_screens, the_self_test_buttons_run_their_routines) {
    using routine = void (*)();
    // The first four captions all run `invoke_sql_debug`; the entries follow the order of
    // `self_test_captions`.
    const routine expected[] = {invoke_sql_debug,          invoke_sql_debug,         invoke_sql_debug,
                                invoke_sql_debug,          test_user_login_sql,      test_user_creds_sql,
                                test_user_meas_header_sql, test_user_inc_measur_cnt, test_user_is_uname_avail,
                                test_user_is_rfid_avail,   test_measurement_query};
    const element_list& list = shown(5);
    // The extra element is the leading notice label ("L" in "LBBBBBBBBBBB").
    ASSERT_EQ(list.size(), std::size(expected) + 1);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto* button = dynamic_cast<const gui_button*>(list[i + 1].get());
        ASSERT_NE(button, nullptr);
        // The caption is streamed so that a mismatch names the failing button.
        EXPECT_EQ(button->action, expected[i]) << button->label;
        EXPECT_EQ(button->width, 460);
        EXPECT_EQ(button->height, 40);
    }
}

}  // namespace
