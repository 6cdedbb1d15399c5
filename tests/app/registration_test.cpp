/*
 * Tests registering a new user from the administrator's panel on screen 6. The fixture logs an
 * administrator in by card and opens the panel, and fill writes a form into the workspace's fixed
 * buffers and indices, optionally reading a card through the event handler. register_new_user
 * either stores the user with a hashed password, returns to the admin menu and empties the form,
 * or returns 1 and shows an error key while the form and the user table stay unchanged. Further
 * tests cover the button callback's notice and log, the panel's elements, and the card indicator
 * after a redraw.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/workspace/app_workspace.h"
#include "db/password_hash.h"
#include "gui/screen_text.h"
#include "gui/screens.h"
#include "gui/widgets/gui_button.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/gui_direct.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/gui_label.h"
#include "gui/widgets/screen_manager.h"
#include "input/event_handler.h"
#include "tests/support/case_name.h"
#include "tests/support/db_test_fixture.h"
#include "tests/support/gui_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_people.h"

namespace {

constexpr std::uint8_t admin_menu = 5;
constexpr std::uint8_t admin_actions = 6;

// The administrator who logs in by card in SetUp.
const test_person test_admin{"admin", "Admin-Pass1", 2, {0x0A, 0x1B, 0x2C, 0x3D}};
// A serial that no stored person has; it is stored as hex 5E6F708192A3B4.
const std::vector<std::uint8_t> fresh_card{0x5E, 0x6F, 0x70, 0x81, 0x92, 0xA3, 0xB4};

// Uses local time, so the year limit follows the machine's time zone. localtime_r writes into the
// caller's struct.
int this_year() {
    const std::time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// Wraps the serial in an otherwise empty person so that card_of can build a tag from it.
rfid_reader::rfid_tag tag_of(const std::vector<std::uint8_t>& serial) {
    return card_of(test_person{"", "", 0, serial});
}

enum class card_choice { none, fresh, taken };

// What the administrator types into the new-user panel.
struct form {
    std::string username = "newbie";
    std::string password = "Secret-1";
    std::string name = "Anna";
    std::string lastname = "Nowak";
    std::string description = "Left-handed";
    int role = 1;
    // The month is a zero-based index, so 4 is written as "05" in birth_date.
    int month = 4;  // May
    int day = 17;
    int year = 1985;
    card_choice card = card_choice::fresh;

    std::string birth_date() const {
        char text[40];
        // The defaults give "1985-05-17", the form in which the date column is compared.
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month + 1, day);
        return text;
    }
};

// The form fields as the workspace holds them, to see that a refusal keeps them.
struct form_state {
    std::string username, password, name, lastname, description;
    // captured mirrors the workspace's rfid_captured flag.
    int role, month, day, year, captured;
    // Ties references to every field so that == compares them all in one step.
    auto tied() const {
        return std::tie(username, password, name, lastname, description, role, month, day, year, captured);
    }
    bool operator==(const form_state& o) const { return tied() == o.tied(); }
};

// The station's screens on the test database, an administrator logged in by card
// with screen 6's new-user panel open; the nurse (name and card) is taken.
class registration : public offscreen_screens<db_test> {
protected:
    void SetUp() override {
        offscreen_screens::SetUp();
        add_test_person(*db, test_admin);
        add_test_person(*db, test_nurse);
        // The workspace is a shared instance. The database moves into it, leaving the fixture's
        // pointer empty.
        ws = app_workspace::get_instance().get();
        ws->db = std::move(db);
        // Without a dictionary every label is its key, so texts are compared as keys.
        ws->init_labels();  // no dictionary here: the choices are their keys
        // Clears the panel buffers and the menu notice that an earlier test on the shared
        // workspace may have left.
        ws->clear_s6_buffers();
        ws->s5_notice = app_workspace_ns::s5_notice_none;
        use_screens();
        rfid_reader::rfid_tag admin_card = card_of(test_admin);
        ASSERT_EQ(ws->log_in_user_rfid(&admin_card, false), 0);
        move_to_user_addition();
        // Clears the error text so that error_shown only reports this test's refusals.
        err_desc.set_label("");
    }

    // A card read by the reader while the panel is shown.
    void read_card(const std::vector<std::uint8_t>& serial) {
        rfid_e event;
        event.tag = tag_of(serial);
        // The card goes through the event handler as a real read does, so the panel's own handling
        // captures it.
        event_handler::handle_rfid_event(&event);
    }

    void fill(const form& f) {
        // Each copy writes at most size - 1 bytes, so the buffer's last byte is never written and
        // longer text is cut.
        std::strncpy(ws->new_user_username, f.username.c_str(), sizeof ws->new_user_username - 1);
        std::strncpy(ws->new_user_password, f.password.c_str(), sizeof ws->new_user_password - 1);
        std::strncpy(ws->new_user_name, f.name.c_str(), sizeof ws->new_user_name - 1);
        std::strncpy(ws->new_user_lastname, f.lastname.c_str(), sizeof ws->new_user_lastname - 1);
        std::strncpy(ws->new_user_description, f.description.c_str(), sizeof ws->new_user_description - 1);
        ws->role_index = f.role;
        ws->month_index = f.month;
        ws->day_of_birth = f.day;
        ws->year_of_birth = f.year;
        // With card_choice::none no card is read, leaving whatever capture state the form already
        // had.
        if (f.card == card_choice::fresh) read_card(fresh_card);
        if (f.card == card_choice::taken) read_card(test_nurse.card);
    }

    form_state state() const {
        return {ws->new_user_username,    ws->new_user_password, ws->new_user_name, ws->new_user_lastname,
                ws->new_user_description, ws->role_index,        ws->month_index,   ws->day_of_birth,
                ws->year_of_birth,        ws->rfid_captured};
    }

    std::string stored(const char* column, const std::string& username) {
        return scalar(std::string("SELECT ") + column + " FROM vg_users WHERE username = '" + username + "'");
    }
    // Returns the error text only while error screen 0 is selected. After a success it is empty,
    // which the ASSERT message relies on.
    std::string error_shown() const { return mgr->get_selected_screen() == 0 ? err_desc.text : ""; }
    std::string panel_text() { return screen_text(mgr->get_screen_elements(admin_actions), nullptr); }
    void draw() {
        // Renders inside a host frame, as the offscreen fixture requires for drawing.
        host->frame([this] { mgr->render_active_screen(); });
    }

    app_workspace* ws = nullptr;
};

struct registration_case {
    const char* name;
    void (*change)(form&);
    const char* error;  // empty: the user is stored
};

class registration_form : public registration, public testing::WithParamInterface<registration_case> {};

TEST_P(registration_form, stores_the_user_or_refuses_and_keeps_the_form) {
    const registration_case& c = GetParam();
    form f;
    c.change(f);
    fill(f);
    // A snapshot taken before registering, to prove that a refusal leaves every field as typed.
    const form_state typed = state();

    const int result = ws->register_new_user();

    if (c.error[0] != '\0') {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(error_shown(), c.error);
        EXPECT_TRUE(state() == typed) << "the form changed";
        // Still two users, the administrator and the nurse from SetUp, so nothing was inserted.
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_users"), "2");
        return;
    }
    ASSERT_EQ(result, 0) << error_shown();
    EXPECT_EQ(mgr->get_selected_screen(), admin_menu);
    EXPECT_EQ(stored("name", f.username), f.name);
    EXPECT_EQ(stored("lastname", f.username), f.lastname);
    EXPECT_EQ(stored("COALESCE(description, '')", f.username), f.description);
    EXPECT_EQ(stored("role", f.username), std::to_string(f.role));
    EXPECT_EQ(stored("date_of_birth", f.username), f.birth_date());
    EXPECT_EQ(stored("COALESCE(HEX(rfid_serial), '')", f.username),
              f.card == card_choice::fresh ? "5E6F708192A3B4" : "");
    const std::string password = stored("password", f.username);
    // The stored password is a hash that verifies against the typed one, not the typed text.
    EXPECT_NE(password, f.password);
    EXPECT_TRUE(is_password_hash(password.c_str())) << password;
    EXPECT_TRUE(verify_password(f.password.c_str(), password.c_str()));
    // The form is empty again, ready for the next person.
    EXPECT_TRUE((state() == form_state{"", "", "", "", "", 0, 0, 1, 1900, 0}));
    EXPECT_EQ(ws->captured_card, nullptr);
}

// Years run from 1900 through the current year. Days run from 1 to 31, and 0 in the year or day
// counts as missing input. A taken name is reported before a wrong year, and passwords need four
// characters, counted as UTF-8 characters.
INSTANTIATE_TEST_SUITE_P(
    cases, registration_form,
    testing::Values(
        registration_case{"current_year", [](form& f) { f.year = this_year(); }, ""},
        registration_case{"year_1900", [](form& f) { f.year = 1900; }, ""},
        registration_case{"next_year", [](form& f) { f.year = this_year() + 1; }, "ERR_DOB_YEAR_OOR"},
        registration_case{"year_1899", [](form& f) { f.year = 1899; }, "ERR_DOB_YEAR_OOR"},
        // The day is not held against the month: 31 February passes the checks and
        // reaches the insert, where the server refuses the date.
        registration_case{"day_31_in_february_reaches_the_insert",
                          [](form& f) {
                              // Month index 1 is the second month of the year.
                              f.month = 1;
                              f.day = 31;
                          },
                          "ERR_DB_INSERT_USER_FAIL"},
        registration_case{"day_31_in_may", [](form& f) { f.day = 31; }, ""},
        registration_case{"day_32", [](form& f) { f.day = 32; }, "ERR_DOB_DAY_OOR"},
        registration_case{"year_0_is_missing", [](form& f) { f.year = 0; }, "ERR_S6_USR_ADD_INPUT_DESC"},
        registration_case{"day_0_is_missing", [](form& f) { f.day = 0; }, "ERR_S6_USR_ADD_INPUT_DESC"},
        registration_case{"no_last_name", [](form& f) { f.lastname = ""; }, "ERR_S6_USR_ADD_INPUT_DESC"},
        registration_case{"taken_name_before_a_wrong_year",
                          [](form& f) {
                              // The name check runs before the year check, so the taken name is
                              // reported even though the year is also wrong.
                              f.username = "nurse";
                              f.year = 1899;
                          },
                          "ERR_S6_USR_NAME_TAKEN"},
        registration_case{"taken_card", [](form& f) { f.card = card_choice::taken; }, "ERR_S6_USR_RFID_TAKEN"},
        registration_case{"password_of_3", [](form& f) { f.password = "abc"; }, "ERR_S6_USR_PASSWORD_SHORT"},
        // Characters count, not bytes: two letters of two bytes each are too few, four are enough.
        registration_case{"password_of_2_wide_letters", [](form& f) { f.password = "\xC5\xBC\xC3\xB3"; },
                          "ERR_S6_USR_PASSWORD_SHORT"},
        registration_case{"password_of_4_wide_letters", [](form& f) { f.password = "\xC5\xBC\xC3\xB3\xC5\x82w"; }, ""},
        registration_case{"without_a_card", [](form& f) { f.card = card_choice::none; }, ""},
        registration_case{"empty_description", [](form& f) { f.description = ""; }, ""},
        registration_case{"patient", [](form& f) { f.role = 0; }, ""}),
    case_name<registration_case>);

TEST_F(registration, callback_shows_the_menu_with_its_notice) {
    fill(form{});
    // register_user is the panel button's callback, which also sets the menu notice.
    register_user();
    EXPECT_EQ(mgr->get_selected_screen(), admin_menu);
    EXPECT_EQ(ws->s5_notice, app_workspace_ns::s5_notice_user_created);
    // The menu shows the user-created notice as its first text.
    EXPECT_EQ(screen_texts(mgr->get_screen_elements(admin_menu), nullptr).front(), "SCREEN_5_USER_CREATED");
    // Back from the menu leads to the panel, not to the menu again.
    EXPECT_EQ(mgr->get_previous_screens().back(), admin_actions);
}

TEST_F(registration, callback_logs_a_refusal) {
    form f;
    f.username = "nurse";
    fill(f);
    log_capture logs;
    register_user();
    EXPECT_EQ(error_shown(), "ERR_S6_USR_NAME_TAKEN");
    EXPECT_EQ(ws->s5_notice, app_workspace_ns::s5_notice_none);
    // A refusal sets no notice but logs one error line.
    EXPECT_TRUE(logs.contains(spdlog::level::err, "screen_definitions.cpp - Failed to register new user."));
}

template <typename T>
int count_of(const element_list& list) {
    int n = 0;
    // dynamic_cast also counts elements of types derived from T.
    for (const auto& e : list) n += dynamic_cast<const T*>(e.get()) != nullptr;
    return n;
}

TEST_F(registration, panel_holds_the_form_and_shows_a_captured_card) {
    const element_list& panel = mgr->get_screen_elements(admin_actions);
    // The five counts sum to 35, so the panel holds no element of any other kind.
    EXPECT_EQ(panel.size(), 35u);
    EXPECT_EQ(count_of<gui_label>(panel), 12);
    EXPECT_EQ(count_of<gui_direct>(panel), 13);
    EXPECT_EQ(count_of<gui_input>(panel), 7);
    EXPECT_EQ(count_of<gui_combobox>(panel), 2);
    EXPECT_EQ(count_of<gui_button>(panel), 1);
    std::vector<const gui_input*> inputs;
    for (const auto& e : panel)
        if (const auto* in = dynamic_cast<const gui_input*>(e.get())) inputs.push_back(in);
    ASSERT_EQ(inputs.size(), 7u);
    // The second input shows its password and takes 64 characters; the third takes 2048.
    EXPECT_EQ(inputs[1]->in_type, IN_PASSWORD_VISIBLE);
    EXPECT_EQ(inputs[1]->text_capacity, 64);
    EXPECT_EQ(inputs[2]->text_capacity, 2048);
    // The sixth input is bound to the year field, which is limited to 1900 through the current
    // year.
    const gui_input& year = *inputs[5];
    EXPECT_EQ(year.value, &ws->year_of_birth);
    EXPECT_EQ(year.int_min, 1900);
    EXPECT_EQ(year.int_max, this_year());
    EXPECT_EQ(year.pos_x, 220);
    EXPECT_EQ(year.width, 200);
    // The seventh input limits the day to 1 through 31.
    EXPECT_EQ(inputs[6]->int_min, 1);
    EXPECT_EQ(inputs[6]->int_max, 31);
    EXPECT_NE(panel_text().find("SCREEN_6_USR_RFID_IND | GT_NO"), std::string::npos) << panel_text();

    // A first draw before the card read, so the later draw shows that the capture rebuilt the
    // panel.
    draw();

    read_card(fresh_card);
    ASSERT_EQ(ws->rfid_captured, 1);
    draw();  // the capture asks for the shown screen to be rebuilt
    EXPECT_NE(panel_text().find("SCREEN_6_USR_RFID_IND | GT_YES"), std::string::npos) << panel_text();
}

}  // namespace
