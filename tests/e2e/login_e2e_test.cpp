#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "tests/e2e/station_at_the_desk.h"

namespace {

using namespace e2e;

TEST_F(station_at_the_desk, card_login_measured_person_logout_and_typed_login) {
    start_station();

    ASSERT_TRUE(reached({{"reply", "ok"}, {"screen", "1"}, {"mode", "navigation"}, {"user", "-"}, {"measuring", "0"}}));
    // The window's first field holds the focus from the start.
    EXPECT_EQ(text(), "Hold your card to the reader | or | [] | Username |  | Password | Log in");
    const picture logged_out = screenshot("logged_out");
    const dot_colours out_dot = login_dot(logged_out);
    EXPECT_GT(out_dot.red, 100) << "the logged-out dot is red";
    EXPECT_EQ(out_dot.green, 0);

    // An administrator's card logs them in; a patient's card names the measured person.
    send_ok("tap 0A1B2C3D");
    ASSERT_TRUE(reached({{"user", "admin"}, {"role", "2"}, {"subuser", "-"}}));
    send_ok("tap 2A3B4C5D");
    ASSERT_TRUE(reached({{"user", "admin"}, {"subuser", "patient1"}}));

    // The logout button, the screen's first, holds the focus; the hash key presses it.
    EXPECT_NE(text().find("[Log out]"), std::string::npos);
    press("#");
    ASSERT_TRUE(reached({{"screen", "1"}, {"user", "-"}, {"role", "-"}, {"subuser", "-"}}));

    // The login form by keypad: the name field, "nurse" by multi-press, then the
    // password (password fields take the numeric keymap). The name field holds the focus.
    EXPECT_EQ(text(), "Hold your card to the reader | or | [] | Username |  | Password | Log in");
    press("#");
    ASSERT_TRUE(reached({{"mode", "input"}, {"input_type", "text"}}));
    type_nurse();
    EXPECT_EQ(text(), "Hold your card to the reader | or | [nurse] | Username |  | Password | Log in");
    press("#");
    ASSERT_TRUE(reached({{"mode", "navigation"}}));
    press("D");
    press("#");
    ASSERT_TRUE(reached({{"mode", "input"}, {"input_type", "int"}, {"focused", "gui_input"}}));
    for (const char* digit : {"2", "3", "4", "5"}) press(digit);
    EXPECT_EQ(text(), "Hold your card to the reader | or | nurse | Username | [****] | Password | Log in");
    press("#");
    ASSERT_TRUE(reached({{"mode", "navigation"}}));
    press("D");
    EXPECT_EQ(text(), "Hold your card to the reader | or | nurse | Username | **** | Password | [Log in]");
    press("#");
    const status logged = wait_until({{"screen", "1"}, {"user", "nurse"}, {"role", "1"}, {"subuser", "-"}});
    ASSERT_EQ(logged.at("user"), "nurse") << station->output();
    EXPECT_EQ(text().rfind("Logged in as: | nurse | Role: | ", 0), 0u);

    // The pictures show what the status says: the dot turns green on login, and
    // the login form, the logged-in screen 1 and screen 2 each look different.
    const picture logged_in = screenshot("logged_in");
    const dot_colours in_dot = login_dot(logged_in);
    EXPECT_GT(in_dot.green, 100) << "the logged-in dot is green";
    EXPECT_EQ(in_dot.red, 0);
    EXPECT_GT(logged_in.differing_pixels(logged_out, content_top, content_bottom), 500);
    press("2");
    ASSERT_TRUE(reached({{"screen", "2"}, {"user", "nurse"}}));
    const picture screen_2 = screenshot("screen_2");
    EXPECT_GT(screen_2.differing_pixels(logged_in, content_top, content_bottom), 500);
    EXPECT_GT(login_dot(screen_2).green, 100);

    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
}

// Right after start-up the name field has the focus, drawn with its frame:
// the hash key opens it with no arrow pressed first, and every key lands in
// it. A card that logs someone in while a field is open ends the typing: the
// next digit chooses a screen. Refused cards get a word on the screen.
TEST_F(station_at_the_desk, a_login_typed_right_after_start_up_a_card_during_typing_and_refused_cards) {
    start_station();
    press("#");
    ASSERT_TRUE(reached({{"mode", "input"}, {"input_type", "text"}}));
    type_nurse();
    EXPECT_EQ(text(), "Hold your card to the reader | or | [nurse] | Username |  | Password | Log in");
    press("#");
    ASSERT_TRUE(reached({{"mode", "navigation"}}));
    press("D");
    press("#");
    ASSERT_TRUE(reached({{"mode", "input"}, {"input_type", "int"}}));
    for (const char* digit : {"2", "3", "4", "5"}) press(digit);
    press("#");
    press("D");
    press("#");
    ASSERT_TRUE(reached({{"user", "nurse"}, {"mode", "navigation"}}));

    // Logged out again, the name field open for typing, then a card: the
    // form is gone, and the next digit chooses a screen.
    press_button("Log out");
    ASSERT_TRUE(reached({{"user", "-"}}));
    ASSERT_NO_FATAL_FAILURE(focus("[] | Username"));
    press("#");
    ASSERT_TRUE(reached({{"mode", "input"}, {"input_type", "text"}}));
    send_ok("tap 1A2B3C4D");
    ASSERT_TRUE(reached({{"user", "nurse"}}));
    press("2");
    ASSERT_TRUE(reached({{"screen", "2"}, {"mode", "navigation"}}));

    // Cards the station refuses say so on the screen: one it does not know,
    // and one shown while a measured person is already named.
    send_ok("tap DEADBEEF");
    EXPECT_TRUE(shows_notice("Card not known")) << text();
    send_ok("tap 2A3B4C5D");
    ASSERT_TRUE(reached({{"user", "nurse"}, {"subuser", "patient1"}}));
    send_ok("tap 0A1B2C3D");
    EXPECT_TRUE(shows_notice("Card ignored: a measured person is already named")) << text();
    EXPECT_TRUE(reached({{"user", "nurse"}, {"subuser", "patient1"}}));

    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
}

// Only a patient can be named by username: a staff member's name is refused
// with the reason, and nobody is named.
TEST_F(station_at_the_desk, a_staff_member_named_by_username_is_refused) {
    start_station();
    send_ok("tap 0A1B2C3D");
    ASSERT_TRUE(reached({{"user", "admin"}, {"subuser", "-"}}));
    ASSERT_NO_FATAL_FAILURE(focus("[] | Username"));
    press("#");
    ASSERT_TRUE(reached({{"mode", "input"}, {"input_type", "text"}}));
    type_nurse();
    press("#");
    ASSERT_TRUE(reached({{"mode", "navigation"}}));
    press_button("Set measured person");
    ASSERT_TRUE(reached({{"screen", "0"}, {"user", "admin"}, {"subuser", "-"}}));
    const std::string shown = text();
    EXPECT_NE(shown.find("Cannot set measured person"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Only patients can be chosen by username."), std::string::npos) << shown;

    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
}

// A card's serial is its holder's whole credential: the station's log, at debug
// level too, names a card by its last two bytes only.
TEST_F(station_at_the_desk, a_card_login_logs_the_card_by_its_tail_only) {
    const std::string conf = config(dir.path());
    const std::string debug_conf = std::regex_replace(conf, std::regex("\nlog_debug = no"), "\nlog_debug = yes");
    ASSERT_NE(debug_conf, conf) << "the simulated station's configuration has no log_debug line";
    std::ofstream(dir.path() + "/app_config.conf") << debug_conf;
    start_station();
    ASSERT_TRUE(reached({{"screen", "1"}, {"user", "-"}}));

    send_ok("tap 0A1B2C3D");
    ASSERT_TRUE(reached({{"user", "admin"}, {"role", "2"}}));
    ASSERT_TRUE(station->wait_output("Card event: card ending 2C3D", 30s)) << station->output();
    const std::string log = station->output();
    // The serial 0A 1B 2C 3D as hex in either case, spaced, or as decimal bytes.
    for (const char* whole : {"0A1B2C3D", "0a1b2c3d", "0A 1B 2C 3D", "a 1b 2c 3d", "10274461"})
        EXPECT_EQ(log.find(whole), std::string::npos) << whole << " in\n" << log;

    EXPECT_EQ(ctl->send("quit"), "ok");
    EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
}

// Wrong passwords are counted by the database for every station: five on one
// station lock the name on another, a restart keeps the lock, a second lock
// lasts twice the first, and station-db unlock-user ends it.
class guessing_at_two_desks : public station_at_the_desk {
protected:
    // From the login form as it opens: the nurse's name and `digits` typed, then "Log in".
    void type_login(const char* digits) {
        press("#");
        ASSERT_TRUE(reached({{"mode", "input"}, {"input_type", "text"}}));
        type_nurse();
        press("#");
        ASSERT_TRUE(reached({{"mode", "navigation"}}));
        press("D");
        press("#");
        ASSERT_TRUE(reached({{"mode", "input"}, {"input_type", "int"}}));
        for (const char* d = digits; *d != '\0'; ++d) press(std::string(1, *d));
        press("#");
        ASSERT_TRUE(reached({{"mode", "navigation"}}));
        press_button("Log in");
    }
    // Back from the error screen to the form, which kept what was typed, and "Log in" again.
    void log_in_again() {
        press("1");
        ASSERT_TRUE(reached({{"screen", "1"}}));
        press_button("Log in");
    }
    void refused_as(const std::string& message) {
        ASSERT_TRUE(reached({{"screen", "0"}, {"user", "-"}}));
        const std::string shown = text();
        EXPECT_NE(shown.find(message), std::string::npos) << shown;
    }
    // Five wrong passwords in a row at this desk; the form is typed first.
    void five_wrong_passwords() {
        ASSERT_NO_FATAL_FAILURE(type_login("1111"));
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            if (i > 0) ASSERT_NO_FATAL_FAILURE(log_in_again());
            ASSERT_NO_FATAL_FAILURE(refused_as("Wrong password"));
        }
    }
    // Seconds the nurse's name stays locked, as the database says; -1 for none.
    double lock_seconds() {
        const std::string left = scalar(
            "SELECT TIMESTAMPDIFF(MICROSECOND, UTC_TIMESTAMP(3), locked_until) / 1e6 FROM vg_login_failures "
            "WHERE username = 'nurse' AND locked_until > UTC_TIMESTAMP(3)");
        return left == "<no row>" ? -1 : std::stod(left);
    }
    void quit() {
        EXPECT_EQ(ctl->send("quit"), "ok");
        EXPECT_EQ(station->wait_exit(60s), 0) << station->output();
    }

    static constexpr const char* locked = "Too many wrong passwords for this user name";
};

TEST_F(guessing_at_two_desks, five_wrong_passwords_lock_the_name_everywhere_until_it_runs_out_or_is_unlocked) {
    ASSERT_NO_FATAL_FAILURE(start_station());
    other_desk second;
    write_config(second.dir.path());
    switch_to(second);
    ASSERT_NO_FATAL_FAILURE(start_station());
    switch_to(second);

    ASSERT_NO_FATAL_FAILURE(five_wrong_passwords());
    EXPECT_NEAR(lock_seconds(), 60, 15);
    ASSERT_NO_FATAL_FAILURE(log_in_again());
    ASSERT_NO_FATAL_FAILURE(refused_as(locked));

    // The right password at the other desk, before and after it restarts.
    switch_to(second);
    ASSERT_NO_FATAL_FAILURE(type_login("2345"));
    ASSERT_NO_FATAL_FAILURE(refused_as(locked));
    quit();
    ASSERT_NO_FATAL_FAILURE(start_station());
    ASSERT_NO_FATAL_FAILURE(type_login("2345"));
    ASSERT_NO_FATAL_FAILURE(refused_as(locked));
    switch_to(second);

    // The minute has passed; five more wrong passwords lock the name for two.
    exec("UPDATE vg_login_failures SET locked_until = UTC_TIMESTAMP(3)");
    ASSERT_NO_FATAL_FAILURE(log_in_again());
    ASSERT_NO_FATAL_FAILURE(refused_as("Wrong password"));
    for (int i = 1; i < 5; ++i) {
        ASSERT_NO_FATAL_FAILURE(log_in_again());
        ASSERT_NO_FATAL_FAILURE(refused_as("Wrong password"));
    }
    EXPECT_NEAR(lock_seconds(), 120, 15);

    child_process unlock(STATION_DB_BINARY, {"-c", "app_config.conf", "unlock-user", "--username", "nurse"}, dir.path(),
                         {{"SPDLOG_LEVEL", "info"}, {"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_EQ(unlock.wait_exit(120s), 0) << unlock.output();
    EXPECT_NE(unlock.output().find("station-db - user nurse unlocked"), std::string::npos) << unlock.output();
    EXPECT_EQ(lock_seconds(), -1);

    switch_to(second);
    ASSERT_NO_FATAL_FAILURE(log_in_again());
    ASSERT_TRUE(reached({{"screen", "1"}, {"user", "nurse"}}));
    quit();
    switch_to(second);
    quit();
}

}  // namespace
