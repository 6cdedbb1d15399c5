/*
 * Tests desk_keys, which turns PC keyboard events into pad keys on a simulated keypad and into
 * demo cards on a simulated RC522 reader, and inactivity_logout, which logs the user out after a
 * timeout. pc_key builds events tagged with window 1, which the tests treat as the PC window,
 * while window 0 marks events the station pushes itself. The idle_logout fixture logs a nurse in
 * and selects screen 3, so a logout's switch to screen 1 and its cleared history can be seen.
 * Times are passed as offsets from t0, so no test waits in real time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "app/inactivity_logout.h"
#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/station_status.h"
#include "app/workspace/app_workspace.h"
#include "gui/screens.h"
#include "gui/widgets/screen_manager.h"
#include "input/keypad/keypad_keys.h"
#include "sim/desk/desk_keys.h"
#include "sim/spi/sim_keypad.h"
#include "sim/spi/sim_rc522.h"
#include "tests/support/gui_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using namespace std::chrono_literals;

// Builds a keyboard event from window 1 with no modifiers by default, so desk_keys treats it as
// typed on the PC.
SDL_Event pc_key(Uint32 type, SDL_Scancode scancode, Uint16 mod = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = 1;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    return e;
}

// One row: the scancode, the modifier state and the pad bit expected, where 0 means the key maps
// to no pad key.
struct desk_key_case {
    SDL_Scancode scancode;
    Uint16 mod;
    uint16_t pad_code;
};

TEST(desk_keys, pc_keys_map_to_pad_keys) {
    // Shifted 8 and 3 give star and hash as well as keypad-multiply and Return, while Q and F1 map
    // to nothing.
    const desk_key_case cases[] = {
        {SDL_SCANCODE_1, 0, keypad::key_1},
        {SDL_SCANCODE_KP_0, 0, keypad::key_0},
        {SDL_SCANCODE_9, 0, keypad::key_9},
        {SDL_SCANCODE_KP_MULTIPLY, 0, keypad::key_star},
        {SDL_SCANCODE_8, KMOD_LSHIFT, keypad::key_star},
        {SDL_SCANCODE_RETURN, 0, keypad::key_hash},
        {SDL_SCANCODE_3, KMOD_RSHIFT, keypad::key_hash},
        {SDL_SCANCODE_UP, 0, keypad::key_a},
        {SDL_SCANCODE_LEFT, 0, keypad::key_b},
        {SDL_SCANCODE_RIGHT, 0, keypad::key_c},
        {SDL_SCANCODE_DOWN, 0, keypad::key_d},
        {SDL_SCANCODE_Q, 0, 0},
        {SDL_SCANCODE_F1, 0, 0},
    };
    for (const auto& c : cases) {
        SDL_Keysym key{};
        key.scancode = c.scancode;
        key.mod = c.mod;
        // The scancode name is streamed so that a failing row names its key.
        EXPECT_EQ(desk_keys::pad_key_of(key), c.pad_code) << SDL_GetScancodeName(c.scancode);
    }
}

TEST(desk_keys, a_pc_key_holds_the_pad_key_until_released_and_at_least_briefly) {
    // The pad is shared so the test can read what desk_keys wrote; with a null reader only key
    // handling is exercised.
    auto pad = std::make_shared<sim_keypad>();
    desk_keys desk(pad, nullptr);
    EXPECT_TRUE(desk.consume(pc_key(SDL_KEYDOWN, SDL_SCANCODE_5)));
    EXPECT_TRUE(desk.consume(pc_key(SDL_KEYDOWN, SDL_SCANCODE_DOWN)));
    // held() is a bit set: two keys down at once are ORed together.
    EXPECT_EQ(pad->held(), keypad::key_5 | keypad::key_d);
    EXPECT_TRUE(desk.consume(pc_key(SDL_KEYUP, SDL_SCANCODE_DOWN)));
    // A release right after the press still leaves the key down for the pad's poll.
    EXPECT_EQ(pad->held() & keypad::key_5, keypad::key_5);
}

TEST(desk_keys, station_events_and_unmapped_keys_pass_and_pc_text_is_dropped) {
    auto pad = std::make_shared<sim_keypad>();
    desk_keys desk(pad, std::make_shared<sim_rc522>());
    SDL_Event pushed = pc_key(SDL_KEYDOWN, SDL_SCANCODE_5);
    pushed.key.windowID = 0;  // the event handler's own
    // consume returns false for events it leaves to other handlers, here one the station pushed
    // itself.
    EXPECT_FALSE(desk.consume(pushed));
    // Q maps to no pad key, so it passes on even though it came from the PC window.
    EXPECT_FALSE(desk.consume(pc_key(SDL_KEYDOWN, SDL_SCANCODE_Q)));
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = 1;
    // Text input from the PC window is swallowed, while the same event from window 0 passes
    // through.
    EXPECT_TRUE(desk.consume(text));
    text.text.windowID = 0;
    EXPECT_FALSE(desk.consume(text));
    EXPECT_EQ(pad->held(), 0);
}

TEST(desk_keys, f_keys_present_the_demo_cards) {
    auto reader = std::make_shared<sim_rc522>();
    desk_keys desk(nullptr, reader);
    EXPECT_TRUE(desk.consume(pc_key(SDL_KEYDOWN, SDL_SCANCODE_F3)));
    EXPECT_EQ(reader->cards_in_field(), 1u);
    // A true return shows that the card F3 put in the field carries this UID; releasing F3
    // afterwards still returns true and leaves the field empty.
    EXPECT_TRUE(reader->remove_card({0x2A, 0x3B, 0x4C, 0x5D}));  // patient1's
    EXPECT_TRUE(desk.consume(pc_key(SDL_KEYUP, SDL_SCANCODE_F3)));
    EXPECT_EQ(reader->cards_in_field(), 0u);
}

// The workspace with a logged-in user and its screens.
class idle_logout : public offscreen_screens<> {
protected:
    void SetUp() override {
        // Base setup runs first, then the login, and screen 3 is selected last so that a logout's
        // move to screen 1 shows.
        offscreen_screens::SetUp();
        ws = app_workspace::get_instance().get();
        use_screens();
        log_in_as("nurse", 1);
        mgr->set_selected_screen(3);
    }
    app_workspace* ws = nullptr;
    // The clock's epoch; every time in these tests is an offset from it.
    const inactivity_logout::clock::time_point t0{};
};

TEST_F(idle_logout, logs_out_after_the_timeout_without_keys_and_shows_the_login_screen) {
    log_capture log;
    inactivity_logout idle(300, t0);
    EXPECT_FALSE(idle.check(t0 + 299s));
    // The deadline moves from 300 s to 200 + 300 = 500 s, so 499 s is still short of it and 500 s
    // reaches it.
    idle.note_activity(t0 + 200s);
    EXPECT_FALSE(idle.check(t0 + 499s));
    EXPECT_TRUE(ws->has_user());
    EXPECT_TRUE(idle.check(t0 + 500s));
    EXPECT_FALSE(ws->has_user());
    EXPECT_EQ(mgr->get_selected_screen(), 1);
    // History is emptied, so going back cannot reach a screen of the logged-out user.
    EXPECT_TRUE(mgr->get_previous_screens().empty());
    EXPECT_EQ(log.count("inactivity_logout.cpp - No key or card for 300 s: user nurse logged out."), 1);
}

TEST_F(idle_logout, waits_while_the_scale_runs_and_counts_from_its_end) {
    inactivity_logout idle(300, t0);
    ws->hx_measuring = true;
    // The check made while measuring counts as activity: the deadline becomes 1000 + 300 = 1300 s.
    EXPECT_FALSE(idle.check(t0 + 1000s));
    ws->hx_measuring = false;
    EXPECT_FALSE(idle.check(t0 + 1299s));
    EXPECT_TRUE(idle.check(t0 + 1300s));
}

TEST_F(idle_logout, zero_turns_it_off) {
    // A timeout of 0 disables the logout whatever time passes.
    inactivity_logout idle(0, t0);
    EXPECT_FALSE(idle.check(t0 + 100000s));
    EXPECT_TRUE(ws->has_user());
}

TEST_F(idle_logout, status_line_names_screen_user_and_mode) {
    // The whole line is compared, so adding or reordering a field breaks this test; screen, user
    // and role are the ones the fixture set.
    EXPECT_EQ(station_status_line(),
              "screen=3 mode=navigation input_type=none user=nurse role=1 subuser=- measuring=0 focused=- pending=0 "
              "held=0 outbox=down scale=absent db=waiting");
}

}  // namespace
