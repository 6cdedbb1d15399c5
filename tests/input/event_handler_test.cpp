#include "input/event_handler.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/frame_loop.h"
#include "app/workspace/app_workspace.h"
#include "gui/screens.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/gui_label.h"
#include "gui/widgets/screen_manager.h"
#include "input/keypad/keyboard.h"
#include "input/keypad/keypad_keys.h"
#include "sim/spi/sim_keypad.h"
#include "tests/support/gui_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using keypad::key_0, keypad::key_1, keypad::key_2, keypad::key_3, keypad::key_4, keypad::key_5, keypad::key_6,
    keypad::key_7, keypad::key_8, keypad::key_9, keypad::key_star, keypad::key_hash;
constexpr uint16_t key_up = keypad::key_a, key_down = keypad::key_d, key_shift = keypad::key_b,
                   key_caps = keypad::key_c;

// The station's frame loop and screens on the offscreen window, fed with pad events.
class event_handling : public offscreen_screens<> {
protected:
    void SetUp() override {
        offscreen_screens::SetUp();
        auto& ws = *app_workspace::get_instance();
        ws.clear_s1_buffers();
        ws.hx_measuring = false;
        event_handler::reset();
        forget_focus();  // each case starts with nothing focused or being edited
        use_screens();
        loop = std::make_unique<frame_loop>(host->window().window);
        frames(2);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) loop->run_frame();
    }
    // A fresh press of `code` at `seconds` (pad clock), then frames for it to take effect.
    int press(uint16_t code, long seconds = 0, long micros = 0, uint8_t flags = KB_FLAG_DOWN) {
        kb_event event;
        event.keycode = code;
        event.flags = flags;
        event.time.tv_sec = seconds;
        event.time.tv_usec = micros;
        const int result = event_handler::handle_raw_event(&event);
        frames(4);
        return result;
    }
    // The first field: focused when the window first appears, else reached
    // by an arrow down from nothing focused.
    void focus_first_field() {
        if (mgr->get_focused_element() == nullptr) press(key_down);
        ASSERT_NE(dynamic_cast<gui_input*>(mgr->get_focused_element()), nullptr);
    }

    std::unique_ptr<frame_loop> loop;
};

TEST_F(event_handling, a_key_without_a_screen_manager_says_what_is_missing) {
    app_workspace::get_instance()->set_scr_mgr(nullptr);
    kb_event event;
    event.keycode = key_2;
    event.flags = KB_FLAG_DOWN;
    EXPECT_THROW(event_handler::handle_raw_event(&event), std::logic_error);
    app_workspace::get_instance()->set_scr_mgr(mgr.get());
}

TEST_F(event_handling, digits_select_screens_and_zero_goes_back) {
    log_capture log;
    press(key_3);
    EXPECT_EQ(mgr->get_selected_screen(), 3);
    press(key_8);
    EXPECT_EQ(mgr->get_selected_screen(), 3);
    EXPECT_TRUE(log.contains(spdlog::level::debug, "screen_manager.cpp - Discarding screen select request."));
    press(key_0);
    EXPECT_EQ(mgr->get_selected_screen(), 1);
}

TEST_F(event_handling, held_keys_and_releases_never_act) {
    EXPECT_EQ(press(key_3, 0, 0, KB_FLAG_DOWN | KB_FLAG_HELD), 1);
    EXPECT_EQ(press(key_3, 0, 0, 0), 1);
    EXPECT_EQ(press(key_3, 0, 0, KB_FLAG_DOWN | KB_FLAG_TEST), 0);
    EXPECT_EQ(mgr->get_selected_screen(), 1);
}

TEST_F(event_handling, enter_on_a_text_field_switches_to_text_input_and_back) {
    auto& ws = *app_workspace::get_instance();
    focus_first_field();
    press(key_hash);
    EXPECT_EQ(ws.kb_input->mode, app_workspace_ns::KB_INPUT);
    EXPECT_EQ(ws.kb_input->input_type, app_workspace_ns::KB_IN_TEXT);
    press(key_hash);
    EXPECT_EQ(ws.kb_input->mode, app_workspace_ns::KB_NAVIGATION);
}

TEST_F(event_handling, seven_key_cycles_through_its_letters_within_two_seconds) {
    auto& ws = *app_workspace::get_instance();
    focus_first_field();
    press(key_hash);
    const char* shown[] = {"7", "p", "q", "r", "s", "7"};
    for (int i = 0; i < 6; ++i) {
        press(key_7, 10 + i, 900000);  // 1.0 s apart: one cycle
        EXPECT_STREQ(ws.login_username, shown[i]) << "press " << i + 1;
    }
    press(key_7, 30);  // after the window: a new character
    EXPECT_STREQ(ws.login_username, "77");
    press(key_caps, 31);
    press(key_7, 40);
    press(key_7, 40, 500000);
    EXPECT_STREQ(ws.login_username, "77P");
    EXPECT_TRUE(ws.caps);
}

TEST_F(event_handling, shift_turns_the_minus_of_the_star_cycle_into_underscore) {
    auto& ws = *app_workspace::get_instance();
    focus_first_field();
    press(key_hash);
    press(key_star, 1);
    press(key_star, 1, 500000);
    press(key_star, 2);
    EXPECT_STREQ(ws.login_username, "-");
    press(key_shift, 5);
    EXPECT_TRUE(ws.shift);
    press(key_star, 6);
    press(key_star, 6, 500000);
    press(key_star, 7);
    EXPECT_STREQ(ws.login_username, "-_");
    press(key_hash);
    EXPECT_FALSE(ws.shift);  // leaving the field clears shift and caps
}

// Typing into the user-name field at a person's pace: each step is a key, and
// after it the field holds exactly what the screen should show.
struct typing_case {
    const char* name;
    std::vector<std::pair<uint16_t, const char*>> steps;  // key, the field after it
    bool shift_after, caps_after;
};

class typing : public event_handling,
               public testing::WithParamInterface<std::tuple<typing_case, long /* microseconds apart */>> {};

TEST_P(typing, every_key_lands_once_in_the_field) {
    const auto& [c, apart_us] = GetParam();
    auto& ws = *app_workspace::get_instance();
    focus_first_field();
    press(key_hash);
    long long at = 100'000'000;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        at += apart_us;
        press(c.steps[i].first, static_cast<long>(at / 1'000'000), static_cast<long>(at % 1'000'000));
        EXPECT_STREQ(ws.login_username, c.steps[i].second) << "step " << i + 1;
    }
    EXPECT_EQ(ws.shift, c.shift_after);
    EXPECT_EQ(ws.caps, c.caps_after);
    EXPECT_EQ(ws.kb_input->mode, app_workspace_ns::KB_INPUT);
}

const typing_case typing_cases[] = {
    // One press of Backspace, one character; never the pending letter's neighbour.
    {"backspace_erases_one_character_per_press",
     {{key_2, "2"}, {key_3, "23"}, {key_4, "234"}, {key_up, "23"}, {key_up, "2"}},
     false,
     false},
    // Shift: the next letter, its whole cycle, upper case; then off.
    {"shift_is_for_the_next_letter_only",
     {{key_shift, ""}, {key_5, "5"}, {key_5, "J"}, {key_6, "J6"}, {key_6, "Jm"}},
     false,
     false},
    {"caps_stays_until_pressed_again",
     {{key_caps, ""}, {key_5, "5"}, {key_5, "J"}, {key_6, "J6"}, {key_6, "JM"}},
     false,
     true},
    {"shift_under_caps_gives_lower_case",
     {{key_caps, ""}, {key_shift, ""}, {key_5, "5"}, {key_5, "j"}, {key_5, "k"}, {key_6, "k6"}, {key_6, "kM"}},
     false,
     true},
};

INSTANTIATE_TEST_SUITE_P(paces, typing,
                         testing::Combine(testing::ValuesIn(typing_cases),
                                          testing::Values(150'000L, 300'000L, 1'000'000L)),
                         [](const testing::TestParamInfo<typing::ParamType>& param_info) {
                             return std::string(std::get<0>(param_info.param).name) + "_" +
                                    std::to_string(std::get<1>(param_info.param) / 1000) + "ms";
                         });

// A letter's cycle belongs to its field: leaving and opening it again within
// the cycle's two seconds starts a new character, after the text already
// there (reopening selects nothing).
TEST_F(event_handling, a_cycle_ends_when_the_field_is_left_and_reopening_keeps_the_text) {
    auto& ws = *app_workspace::get_instance();
    focus_first_field();
    press(key_hash);
    press(key_2, 10);
    press(key_2, 10, 300000);
    EXPECT_STREQ(ws.login_username, "a");
    press(key_hash, 10, 600000);
    press(key_hash, 10, 900000);
    ASSERT_EQ(ws.kb_input->mode, app_workspace_ns::KB_INPUT);
    press(key_2, 11, 200000);
    press(key_2, 11, 500000);
    press(key_2, 11, 800000);
    EXPECT_STREQ(ws.login_username, "ab");
    press(key_up, 12);
    EXPECT_STREQ(ws.login_username, "a");
}

TEST_F(event_handling, password_field_takes_digits_and_backspace) {
    auto& ws = *app_workspace::get_instance();
    focus_first_field();
    press(key_down);  // the password field
    press(key_hash);
    EXPECT_EQ(ws.kb_input->input_type, app_workspace_ns::KB_IN_INT);
    press(key_4, 1);
    press(key_2, 1);
    press(key_1, 1);
    press(key_up, 1);  // Backspace in number input
    press(key_hash);
    EXPECT_STREQ(ws.login_password, "42");
}

// What the log says while a password is typed through the pad's queue (the
// frame loop's path), from the Enter that starts editing to the one that ends it.
std::vector<std::string> log_of_typing(const std::vector<uint16_t>& keys, frame_loop& loop) {
    const auto type = [&loop](uint16_t code) {
        keyboard::push_event(code, KB_FLAG_DOWN);
        for (int i = 0; i < 4; ++i) loop.run_frame();
        keyboard::push_event(code, 0);
        for (int i = 0; i < 2; ++i) loop.run_frame();
    };
    log_capture log;
    type(key_hash);
    for (uint16_t code : keys) type(code);
    type(key_hash);
    std::vector<std::string> lines;
    for (const auto& e : log.entries()) lines.push_back(e.text);
    return lines;
}

TEST_F(event_handling, debug_log_never_tells_which_keys_typed_a_password) {
    auto& ws = *app_workspace::get_instance();
    focus_first_field();
    press(key_down);  // the password field
    const auto first = log_of_typing({key_4, key_5, key_6, key_7}, *loop);
    EXPECT_STREQ(ws.login_password, "4567");
    ws.clear_s1_buffers();
    frames(2);
    const auto second = log_of_typing({key_9, key_0, key_1, key_2}, *loop);
    EXPECT_STREQ(ws.login_password, "9012");

    // Two passwords leave the same log: nothing in it spells either.
    EXPECT_EQ(first, second);
    // ...yet each key press is logged.
    const auto keys_logged =
        std::count(first.begin(), first.end(), "event_handler.cpp - Handling raw event: a key in a password field");
    EXPECT_EQ(keys_logged, 12);  // the two Enters and the four digits, each pressed and released
}

TEST_F(event_handling, enter_on_the_login_button_runs_the_login) {
    auto& ws = *app_workspace::get_instance();
    focus_first_field();
    press(key_down);
    press(key_down);
    press(key_hash);  // Space on the button: the login runs with empty fields
    EXPECT_EQ(mgr->get_selected_screen(), 0);
    EXPECT_STREQ(err_desc.text, "ERR_USER_CREDS_NOT_ENTERED");
    EXPECT_EQ(ws.kb_input->mode, app_workspace_ns::KB_NAVIGATION);
}

TEST_F(event_handling, arrow_without_focus_is_replaced_by_page_up) {
    log_capture log;
    SDL_Event down;
    event_handler::create_key_event(&down, SDL_SCANCODE_DOWN, 0);
    EXPECT_FALSE(event_handler::handle_sdl_event(&down));
    EXPECT_TRUE(log.contains(spdlog::level::debug, "event_handler.cpp - masking arrow key DOWN as UP false"));
}

TEST_F(event_handling, only_the_hash_key_acts_while_the_scale_runs) {
    auto& ws = *app_workspace::get_instance();
    ws.hx_measuring = true;
    ws.hx_continuous = true;
    EXPECT_EQ(press(key_3), 0);
    EXPECT_EQ(mgr->get_selected_screen(), 1);
    press(key_hash);
    EXPECT_FALSE(ws.hx_continuous.load());
    EXPECT_TRUE(ws.hx_stop_requested.load());
    ws.hx_stop_requested = false;
}

TEST_F(event_handling, card_off_the_login_screen_is_refused_without_a_login) {
    log_capture log;
    press(key_3);
    rfid_e card;
    card.tag.serial_len = 4;
    EXPECT_EQ(event_handler::handle_rfid_event(&card), 0);
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "event_handler.cpp - No user logged in. RFID login only possible from screen 1."));
    EXPECT_EQ(app_workspace::get_instance()->card_notice.current(), "GT_CARD_LOGIN_ON_SCREEN_1");
}

TEST_F(event_handling, card_events_are_dropped_while_the_scale_runs) {
    app_workspace::get_instance()->hx_measuring = true;
    log_capture log;
    rfid_e card;
    EXPECT_EQ(event_handler::handle_rfid_event(&card), 1);
    EXPECT_EQ(log.count("event_handler.cpp - handling RFID event"), 0);
}

// Keys that reach the station together (a fast hand, a busy frame) each act
// on the screen the key before them left, never on the one they were pressed over.
TEST_F(event_handling, a_key_queued_behind_a_screen_change_acts_on_the_screen_that_follows) {
    auto& ws = *app_workspace::get_instance();
    while (keyboard::poll_event()) {
    }
    for (const uint16_t code : {key_2, key_hash}) {
        keyboard::push_event(code, KB_FLAG_DOWN);
        keyboard::push_event(code, 0);
    }
    frames(10);
    EXPECT_EQ(mgr->get_selected_screen(), 2);
    EXPECT_EQ(ws.kb_input->mode, app_workspace_ns::KB_NAVIGATION) << "screen 2 has no field to open";
    for (const uint16_t code : {key_1, key_hash, key_2}) {
        keyboard::push_event(code, KB_FLAG_DOWN);
        keyboard::push_event(code, 0);
    }
    frames(10);
    EXPECT_EQ(mgr->get_selected_screen(), 1);
    EXPECT_EQ(ws.kb_input->mode, app_workspace_ns::KB_INPUT);
    EXPECT_STREQ(ws.login_username, "2");
}

// The pad on its SPI wire with its capture thread, feeding the frame loop.
class keypad_on_the_wire : public event_handling {
protected:
    void SetUp() override {
        event_handling::SetUp();
        attach_spi_peripheral("keypad-handler-test", pad);
        ASSERT_EQ(keyboard::init("sim:keypad-handler-test", 0, 500000, 0, 8), 0);
        while (keyboard::poll_event()) {
        }
        keyboard::capturing_events = true;
        capture = std::thread(keyboard::start_capturing_events);
    }
    void TearDown() override {
        keyboard::clean();
        if (capture.joinable()) capture.join();
        detach_spi_peripheral("keypad-handler-test");
        event_handling::TearDown();
    }
    // Runs frames until `done` holds or `limit` has passed; true when it held.
    template <typename Done>
    bool frames_until(Done done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            loop->run_frame();
            if (done()) return true;
        }
        return done();
    }

    std::shared_ptr<sim_keypad> pad = std::make_shared<sim_keypad>();
    std::thread capture;
};

TEST_F(keypad_on_the_wire, hash_key_ends_the_keypad_delay_test) {
    using namespace std::chrono_literals;
    auto& ws = *app_workspace::get_instance();
    ws.set_kb_testing(true);
    // During the test the other keys only measure; 3 selects no screen.
    pad->tap(key_3, 60ms);
    frames_until([] { return false; }, 300ms);
    EXPECT_EQ(mgr->get_selected_screen(), 1);
    ASSERT_TRUE(ws.get_kb_testing());

    pad->tap(key_hash, 60ms);
    EXPECT_TRUE(frames_until([&] { return !ws.get_kb_testing(); }, 5s));
    EXPECT_EQ(mgr->get_selected_screen(), 5);
}

}  // namespace
