#pragma once
#include <hx711/Value.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/config/main_config.h"
#include "app/workspace/app_workspace_ns.h"
#include "app/workspace/live_view.h"
#include "app/workspace/operation_kind.h"
#include "app/workspace/run_worker.h"
#include "app/workspace/timed_notice.h"
#include "measuring/scale/reference_unit.h"

class custom_hx711;
class db_driver;
class measurement_outbox;
class user_workspace;
class measurement;
class screen_manager;
class screen_changes;
#include "spi/rfid_reader.h"

// An atomic that copies its value, so that a state holding flags shared with
// worker threads can be saved and put back whole while no worker runs.
template <typename T>
struct copyable_atomic : std::atomic<T> {
    using std::atomic<T>::atomic;
    using std::atomic<T>::operator=;
    copyable_atomic() noexcept = default;
    copyable_atomic(const copyable_atomic& other) noexcept : std::atomic<T>(other.load()) {}
    copyable_atomic& operator=(const copyable_atomic& other) noexcept {
        this->store(other.load());
        return *this;
    }
};

// What the screens edit and the runs report, as a fresh start has it: the
// workspace's values apart from the objects it owns, so that they can be saved
// and put back as one value.
struct app_workspace_state {
    bool caps = false;
    bool shift = false;
    // False while the controller weighs with built-in values: no calibration
    // file was read at start, and no calibration has been applied since.
    bool scale_calibrated = true;
    // A refused or ignored card, said above the navigation bar for a few seconds.
    timed_notice card_notice;

    copyable_atomic<bool> hx_measuring{false};
    copyable_atomic<bool> hx_continuous{false};
    copyable_atomic<bool> hx_stop_requested{false};
    copyable_atomic<int64_t> measuring_start_time{0};
    copyable_atomic<int64_t> measuring_end_time{0};
    int measuring_mode = 0;  // screen 2: 0 by sample count, 1 by time

    // ---- screen 1
    char login_username[128] = {};
    char login_password[64] = {};
    char subuser_username[128] = {};

    // ---- screen 2
    int samples_in = 50;
    int timeout_in = 1;

    // ---- screen 3, and the display unit of screens 3 and 4
    int picked_measurement = 0;
    int filter_selection = 0;
    int filter_value = 0;
    int unit_selection = 1;

    // ---- screens 5 and 6
    int s6_view = app_workspace_ns::s6_view_none;      // an app_workspace_ns::s6_view_* value
    int s5_notice = app_workspace_ns::s5_notice_none;  // an app_workspace_ns::s5_notice_* value
    int ref_mass_in = 0;
    int calib_samples_in = 10;
    reference_unit new_ref_unit;
    int new_offset = 0;
    int ref_mass_unit = 0;
    copyable_atomic<bool> tare_done{false};
    copyable_atomic<bool> calibration_done{false};
    std::string ref_mass_label;
    HX711::Value tare_value = 0;
    reference_unit calib_ref_unit;
    int rfid_captured = 0;
    int role_index = 0;
    int month_index = 0;
    char new_user_name[128] = {};
    char new_user_username[64] = {};
    char new_user_password[64] = {};
    char new_user_description[2048] = {};
    char new_user_lastname[64] = {};
    int year_of_birth = 2022;
    int day_of_birth = 1;
    int s6_spare_a = 0;
    int s6_spare_b = 0;

    copyable_atomic<bool> test_running{false};
    // Set by a scale operation as it starts, none again as it ends.
    copyable_atomic<operation_kind> running_operation{operation_kind::none};
};

// The station's one application object: owns the configuration, the database
// driver, the scale controller, the logged-in user's workspace and the worker
// threads, and holds every buffer the screens edit in place.
// Created on first use (while the configuration loads), destroyed at static destruction.
class app_workspace : public app_workspace_state {
public:
    static std::unique_ptr<app_workspace>& get_instance();
    ~app_workspace();
    app_workspace(const app_workspace&) = delete;
    app_workspace& operator=(const app_workspace&) = delete;

    // The screen manager, kept for the program, the event handler and the
    // screens; the workspace and the runs never call it.
    screen_manager* get_scr_mgr() const { return scr_mgr.load(); }
    void set_scr_mgr(screen_manager* mgr) { scr_mgr.store(mgr); }
    void set_screen_changes(screen_changes* changes) { screens.store(changes); }
    // The one door to the screens: navigation, the error screen, rebuilds and
    // results for the GUI thread. Asks nothing while the screens are not set up.
    screen_changes& screen_requests() const;

    // Fonts (kept by the widgets): load adds the configured TTF at `px` pixels (0 ok, 1 failed);
    // use pushes the key's font for the rest of the frame.
    int load_font_size(app_workspace_ns::font_size key, float px);
    void use_font_size(app_workspace_ns::font_size key);
    app_workspace_ns::font_size get_font_size() const;
    // Pops every font pushed this frame; the frame loop calls it before ending the frame.
    void pop_pushed_fonts();

    // Shows the error screen with these texts; safe from worker threads (see screen_changes).
    void set_err_screen_and_activate(const char* title, const char* description);
    // Runs `task` on the GUI thread before the next frame (see screen_changes);
    // at once when no screens are set up.
    void run_on_gui_thread(std::function<void()> task);
    bool is_debug_screens() const;
    // Builds the database driver from the configuration (every driver made
    // from it reports to one link state): 0 connected, 1 not.
    int open_db_connection();
    // "waiting", "up" or "down": the link to the database as the station's
    // drivers last found it (see db_link). Safe from any thread.
    const char* db_link_state() const;
    // The outbox file: [general] outbox_path, else outbox.sqlite in the
    // optional file's folder (the working folder when there is none).
    std::string outbox_file() const;
    // Opens the outbox at outbox_file(): 0 open, 1 not (logged; the station
    // then runs without one, and a measurement the database refuses is lost).
    int open_outbox();
    bool has_user() const;
    user_workspace* get_userspace() const;

    // Login, measured person and logout (screen 1 and card events). Failures a
    // person can cause raise the error screen; the login state is then unchanged.
    int verify_user_cred();  // 0 the screen-1 name and password match, 1 not
    void log_in_user_cred();
    void login_subuser();
    int log_in_user_rfid(rfid_reader::rfid_tag* card, bool as_subuser);  // 0 logged in, 1 failed
    void logout_subuser();
    // Every logout (the button, inactivity) ends here: the user, the measured
    // person and everything the session typed or measured on screens 2 to 6
    // are gone, so the next login starts clean.
    void logoff_user();
    // Registers the screen-6 new-user form: 0 stored (the form is emptied), 1 not
    // (the error screen says why; the form is kept for a correction).
    int register_new_user();
    void clear_s1_buffers();
    void clear_s2_buffers();
    void clear_s6_buffers();
    // The forms, unapplied tare and calibration results, timing-test results
    // and notices of screens 2 to 6. A scale operation's worker reads its own
    // copy of the form and hands results over on the GUI thread, so this never
    // races one; a result handed over later would show again, which the
    // station avoids by logging out only while no operation runs.
    void clear_session_screens();

    void print_config() const;
    void init_labels();

    // Scale controller from the configuration (real or simulated chip): 0 created
    // and installed, 1 not (chip set-up failed, or a reference unit of 0); the
    // previous controller then stays.
    int init_hx711_controller();
    // Raw conversions as grams through the controller's offset and reference unit, same order.
    std::vector<double> normalize_raw_values(std::vector<HX711::Value>& raw);

    // ---- keypad input state (event handler writes, navigation bar shows)
    struct kb_input_state {
        int mode = app_workspace_ns::KB_NAVIGATION;
        int input_type = app_workspace_ns::KB_IN_NONE;
    };
    std::unique_ptr<kb_input_state> kb_input = std::make_unique<kb_input_state>();

    std::unique_ptr<custom_hx711> hx711_controller;
    std::unique_ptr<db_driver> db;
    // Measurements the database has not taken yet, kept on this station's disk
    // until the retry stores them; may be empty.
    std::unique_ptr<measurement_outbox> outbox;
    std::unique_ptr<main_config> config = std::make_unique<main_config>();
    bool user_logged = false;
    std::unique_ptr<user_workspace> userspace;

    // The run's live preview and plot data, replaced whole by the watchdog.
    live_view_slot live_measurement;

    // ---- screen 2
    std::array<const char*, 2> measuring_mode_choices{};

    // ---- screen 3
    std::array<const char*, 2> filter_choices{};

    // ---- screens 3 and 4: display unit
    std::array<const char*, 3> unit_choices{};
    std::array<uint8_t, 3> unit_codes{1, 2, 3};

    // ---- screens 5 and 6
    std::array<const char*, 2> display_unit_names{};
    std::unique_ptr<rfid_reader::rfid_tag> captured_card;
    std::array<const char*, 3> role_names{};
    std::array<const char*, 12> month_names{};

    // ---- keypad delay test (written by the keypad thread in test mode)
    std::atomic<int> kb_delay_ms{0};
    std::atomic<int> kb_delay_us{0};
    // The keypad delay test switch; forwards to the keypad, which guards it.
    bool get_kb_testing() const;
    void set_kb_testing(bool on);

    // ---- scale timing tests: ten lines each (milliseconds or a sample count, its text)
    struct timing_line {
        int value = 0;
        std::string text;
        app_workspace_ns::font_size font = app_workspace_ns::medium;
    };
    std::unique_ptr<std::array<timing_line, 10>> test_samples_results = std::make_unique<std::array<timing_line, 10>>();
    std::unique_ptr<std::array<timing_line, 10>> test_time_results = std::make_unique<std::array<timing_line, 10>>();

    run_worker measuring_thread;

    // ---- debug screens: the values their inputs, observers and button change
    struct debug_values {
        int test_int = 0;
        float test_float = 0;
        char text[128] = {};
        char password[128] = {};
        bool button_toggled = false;  // screen 2's test button
        int button_presses = 0;
        char inputs[4][32] = {};  // screen 4
    };
    std::unique_ptr<debug_values> debug = std::make_unique<debug_values>();

    // What the stop key does to a run: pauses the scale (the sampling call
    // returns what it has) and sets the flags the run's worker reads.
    void request_measuring_stop();
    // Asks a running measuring run to stop and waits up to `bound` for its
    // worker to end. True when no worker runs any more.
    bool stop_measuring_run(std::chrono::milliseconds bound);

private:
    app_workspace();
    static std::unique_ptr<app_workspace> instance;

    std::atomic<screen_manager*> scr_mgr{nullptr};  // read by workers asking for screen changes
    std::atomic<screen_changes*> screens{nullptr};
    // Set by verify_user_cred when the matching stored password is a legacy clear text.
    bool stored_password_is_clear_text = false;
    void upgrade_clear_text_password(unsigned long user_id);
};
