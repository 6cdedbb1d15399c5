/*
 * Checks the measuring screen (screen 2) by driving a screen manager on an offscreen window. Each
 * test sets shared workspace state (login, measuring flags, the published live view, the last
 * measurement, the measured person), rebuilds the screen and compares the flattened text of its
 * elements with the expected text. Labels load without a dictionary, so the expected strings are
 * the label keys themselves. Helpers build the records, live views, users and list entries the
 * cases need. Other tests cover input bindings and limits, keyboard focus, the mode combo box,
 * publishing from another thread, plot downsampling, refused starts and kilogram formatting.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/measurement_header.h"
#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/live_view.h"
#include "app/workspace/screen_changes.h"
#include "gui/screen_text.h"
#include "gui/screens.h"
#include "gui/weight_text.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/gui_plot.h"
#include "gui/widgets/gui_warning.h"
#include "tests/support/gui_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Every test reaches the same singleton through this, so state set by one loop case stays in place
// for the next unless that case overwrites it.
app_workspace& ws() { return *app_workspace::get_instance(); }

// A record of `samples` samples of 70 kg whose four statistics strings are `tag`1..`tag`4.
std::unique_ptr<measurement> record(const std::string& tag, std::size_t samples) {
    // The tag makes each record's statistics rows recognisable in the shown text, so a test can
    // tell which record's rows a screen is showing.
    auto m = std::make_unique<measurement>();
    // Equal samples give a plot with no spread, which gets the least span label; the 70000 g
    // median shows as "70.0 GT_KG_UNIT" in run_result.
    m->values.assign(samples, 70000.0);
    m->all_val_median = 70000.0;
    m->x_val_median_str = tag + "1";
    m->x_val_avg_str = tag + "2";
    m->all_val_median_str = tag + "3";
    m->all_val_avg_str = tag + "4";
    return m;
}

// The four statistics appear in this order, each label key followed by its value; the keys are
// spelled exactly as the screen emits them.
std::string result_rows(const std::string& tag) {
    return "SCREEN_2_X_VAL_MEDIAN | " + tag + "1 | SCREEN_2_X_VAL_AVARAGE | " + tag + "2 | SCREEN_2_MEDIAN | " + tag +
           "3 | SCREEN_2_AVARAGE | " + tag + "4";
}

// The readings are grams plus i % 7 (70123 gives 70123, 70124, …, 70129, 70123, …), a spread of at
// most 6 g, which still gets the least span in the expectations.
std::shared_ptr<const live_view> view(double grams, bool stable, std::shared_ptr<const measurement> preview = nullptr,
                                      std::size_t samples = live_view::window_size) {
    auto v = std::make_shared<live_view>();
    v->preview = std::move(preview);
    for (std::size_t i = 0; i < samples; ++i) v->recent_grams.push_back(static_cast<float>(grams) + float(i % 7));
    v->sample_count = samples;
    v->current_grams = grams;
    v->stable = stable;
    return v;
}

// Filters by dynamic type and keeps screen order, so front() is the first such element on the
// screen.
template <typename T>
std::vector<const T*> elements_of(const element_list& list) {
    std::vector<const T*> found;
    for (const auto& e : list)
        if (const auto* t = dynamic_cast<const T*>(e.get())) found.push_back(t);
    return found;
}

// Screen 2 in a screen manager on the offscreen window, a nurse logged in.
class screen_2 : public offscreen_screens<> {
protected:
    // The screens are used only after login and labels are set up, so the first build of screen 2
    // already sees a logged-in user and key-only labels.
    void SetUp() override {
        offscreen_screens::SetUp();
        ws().init_labels();  // no dictionary here: the choices are their keys
        forget_focus();
        log_in();
        use_screens();
        mgr->set_selected_screen(2);
    }

    // A fresh login: its last measurement holds no samples yet.
    static void log_in() { log_in_as("nurse", 1); }
    // The draw after the refresh renders the new element list once before any test reads it.
    void rebuild() {
        mgr->refresh_screen_elements(2);
        draw();
    }
    // The elements are drawn before their text is read, so the text reflects the current live view
    // even when the elements were not rebuilt.
    std::string shown() {
        draw();
        return screen_text(mgr->get_shown_elements(), nullptr);
    }
    const element_list& list() { return mgr->get_shown_elements(); }
    // Returns null when no plot is shown, so callers can ASSERT_NE before using it.
    const gui_plot* first_plot() {
        const auto plots = elements_of<gui_plot>(list());
        return plots.empty() ? nullptr : plots.front();
    }
};

// Text of the idle form for the logged-in nurse up to the last-result caption; "50" is samples_in,
// the value bound to the samples field.
const std::string idle_head =
    "SCREEN_2_CHANGED_MEASURED_USER_TIP | SCREEN_2_MEASURED_USER | nurse | SCREEN_2_WEIGHING_YOURSELF | "
    "SCREEN_2_MEASURING_OPTIONS | "
    "SCREEN_2_CB1_LABEL | SCREEN_2_CB1_SAMPLES | SCREEN_2_SAMPLES_IN_LIMITS | SCREEN_2_CB1_SAMPLES | 50 | "
    "SCREEN_2_START_MEASURING | GT_OR | SCREEN_2_START_CONTINOUS | SCREEN_2_LAST_MEAS_RES | ";
const std::string running_head = "SCREEN_2_MEASURING | SCREEN_2_MEASURING_CANCEL_ENTER";
// The label of a plot of steady 70 kg samples: the least span.
const std::string least_span = "\u00b10.5 GT_KG_UNIT";
// A run's result: its weight, its statistics, the span of its plot beside them, a notice.
std::string run_result(const std::string& tag, const std::string& notice = "") {
    // The leading "70.0" comes from the record's 70000 g median shown with one decimal.
    return "70.0 GT_KG_UNIT | " + result_rows(tag) + " | " + least_span + notice;
}

TEST_F(screen_2, shows_the_login_notice_the_idle_form_or_the_run_in_progress) {
    // fresh keeps whatever the login left (a measurement without samples); none removes the last
    // measurement; stored and unstored put record "r" in its place, unstored with its flag set.
    enum last_kind { fresh, none, stored, unstored };
    struct state {
        const char* name;
        bool logged_in, measuring, stop_requested;
        std::shared_ptr<const live_view> live;
        last_kind last;
        std::string expected;
    };
    const auto preview = std::shared_ptr<const measurement>(record("p", 60));
    // Without a login, the login notice wins even during a run. A stop request shows only the
    // waiting text, even with a view present. A view left over while idle does not replace the
    // idle form.
    const state states[] = {
        {"no login", false, false, false, nullptr, fresh, "GT_SCREEN_REQUIRE_USER | SCREEN_2_FUNCTION_DESC"},
        {"no login during a run", false, true, false, view(70123, true), fresh,
         "GT_SCREEN_REQUIRE_USER | SCREEN_2_FUNCTION_DESC"},
        {"idle, last result without samples", true, false, false, nullptr, fresh,
         idle_head + "SCREEN_2_NO_LAST_RESULT"},
        {"idle, no last result", true, false, false, nullptr, none, idle_head + "SCREEN_2_NO_LAST_RESULT"},
        {"idle, stored result", true, false, false, nullptr, stored, idle_head + run_result("r")},
        {"idle, result the database refused", true, false, false, nullptr, unstored,
         idle_head + run_result("r", " | ERR_S2_NOT_STORED")},
        {"idle while a view is left over", true, false, false, view(70123, true, preview), stored,
         idle_head + run_result("r")},
        {"running before the first view", true, true, false, nullptr, fresh, running_head},
        {"running, view without preview", true, true, false, view(70123, true), fresh,
         running_head + " | 70.12 GT_KG_UNIT | SCREEN_2_STABLE | " + least_span},
        {"running with a preview", true, true, false, view(70123, false, preview), stored,
         running_head + " | 70.12 GT_KG_UNIT | " + least_span + " | " + result_rows("p")},
        {"stop requested", true, true, true, view(70123, true, preview), fresh,
         "SCREEN_2_WAITING_FOR_FINISH | SCREEN_2_MEASURING_CANCEL_ENTER"},
    };
    // Each case sets every input again, because the workspace keeps the previous case's state.
    for (const state& s : states) {
        SCOPED_TRACE(s.name);
        if (s.logged_in)
            log_in();
        else
            ws().logoff_user();
        if (s.last == none) ws().get_userspace()->last_measurement.reset();
        if (s.last == stored || s.last == unstored) {
            ws().get_userspace()->last_measurement = record("r", 80);
            ws().get_userspace()->last_measurement->unstored = s.last == unstored;
        }
        ws().hx_measuring = s.measuring;
        ws().hx_stop_requested = s.stop_requested;
        // A null live pointer is also set, so the previous case's view does not leak into the next
        // case.
        ws().live_measurement.set(s.live);
        // A rebuild is needed because which elements exist depends on the login and measuring
        // state.
        rebuild();
        EXPECT_EQ(shown(), s.expected);
    }
}

TEST_F(screen_2, mode_rows_bind_the_inputs_of_the_chosen_mode_with_their_limits) {
    struct mode_case {
        int mode;
        int* bound;  // null: no input at all
        int min, max;
        const char* tail;
    };
    // Mode 7 matches no mode, so it gets neither an input nor a choice label (the empty field
    // after SCREEN_2_CB1_LABEL).
    for (const mode_case& c : {mode_case{0, &ws().samples_in, 50, 5000, "SCREEN_2_CB1_SAMPLES | 50"},
                               mode_case{1, &ws().timeout_in, 1, 60, "SCREEN_2_CB1_TIMEOUT | 1 | GT_SEC_UNIT_BRTS"},
                               mode_case{7, nullptr, 0, 0,
                                         "SCREEN_2_MEASURING_OPTIONS | SCREEN_2_CB1_LABEL |  | "
                                         "SCREEN_2_START_MEASURING"}}) {
        SCOPED_TRACE(c.mode);
        ws().measuring_mode = c.mode;
        rebuild();
        // Only a substring is checked, because the rest of the screen does not depend on the mode.
        EXPECT_NE(shown().find(c.tail), std::string::npos) << shown();
        const auto inputs = elements_of<gui_input>(list());
        if (!c.bound) {
            EXPECT_TRUE(inputs.empty());
            continue;
        }
        ASSERT_EQ(inputs.size(), 1u);
        // The input holds the address of the workspace field, so an edit writes straight into the
        // workspace.
        EXPECT_EQ(inputs[0]->value, c.bound);
        EXPECT_TRUE(inputs[0]->limits_set);
        EXPECT_EQ(inputs[0]->int_min, c.min);
        EXPECT_EQ(inputs[0]->int_max, c.max);
    }
}

// A number typed digit by digit passes through values out of range ("1" of
// "100" is below 50, and its range shows under the field): the field keeps the
// focus and the keys until it is closed.
TEST_F(screen_2, a_number_typed_digit_by_digit_keeps_its_field_open) {
    // Three frames let the first focusable element, the combo box, take the focus.
    for (int frame = 0; frame < 3; ++frame) draw();
    // DOWN moves the focus from the combo box to the one input.
    press(SDL_SCANCODE_DOWN);
    const auto inputs = elements_of<gui_input>(list());
    ASSERT_EQ(inputs.size(), 1u);
    ASSERT_EQ(mgr->get_focused_element(), inputs[0]);
    press(SDL_SCANCODE_RETURN);  // opens the field, its text selected
    // After "1" the value (1) is below the minimum of 50, and after "10" it still is; the field
    // must not close or lose the focus on either.
    for (const char* digit : {"1", "0", "0"}) {
        host->type(digit, [this] { mgr->render_active_screen(); });
        ws().pop_pushed_fonts();
        draw();
        EXPECT_EQ(mgr->get_focused_element(), inputs[0]) << digit;
        // A nonzero ImGui active ID means the text field still has the keyboard.
        EXPECT_NE(ImGui::GetActiveID(), 0u) << digit;
    }
    // RETURN closes the field and commits 100, which lies inside 50..5000, so no limits hint
    // remains.
    press(SDL_SCANCODE_RETURN);
    EXPECT_EQ(ws().samples_in, 100);
    EXPECT_FALSE(inputs[0]->shows_limits_hint());
}

TEST_F(screen_2, choosing_the_time_mode_rebuilds_the_screen_at_once) {
    for (int frame = 0; frame < 3; ++frame) draw();  // the combo box, the first, takes the focus
    ASSERT_NE(dynamic_cast<const gui_combobox*>(mgr->get_focused_element()), nullptr);
    // SPACE opens the combo, DOWN moves to the second entry, SPACE picks it: mode 1, the time
    // mode.
    press(SDL_SCANCODE_SPACE);
    press(SDL_SCANCODE_DOWN);
    press(SDL_SCANCODE_SPACE);
    EXPECT_EQ(ws().measuring_mode, 1);
    draw();  // nothing asked the manager for it: the combo box's refresh flag did
    const auto inputs = elements_of<gui_input>(list());
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0]->value, &ws().timeout_in);
    EXPECT_EQ(inputs[0]->int_min, 1);
    EXPECT_EQ(inputs[0]->int_max, 60);
}

TEST_F(screen_2, live_block_follows_each_new_view_without_a_rebuild) {
    ws().hx_measuring = true;
    rebuild();
    // The first element's address is kept to prove at the end that the new views did not rebuild
    // the screen.
    const gui_element* built = list().front().get();
    struct reading {
        double grams;
        bool stable;
        std::string shown;
    };
    // The live weight shows with two decimals. For example, 70123 g shows as 70.12, -3 g rounds to
    // 0.00 without a minus sign, -1500 g shows as -1.50 and 125000.4 g as 125.00; a stable view
    // adds SCREEN_2_STABLE.
    for (const reading& r :
         {reading{70123, true, " | 70.12 GT_KG_UNIT | SCREEN_2_STABLE"}, reading{70123, false, " | 70.12 GT_KG_UNIT"},
          reading{-3, true, " | 0.00 GT_KG_UNIT | SCREEN_2_STABLE"}, reading{-1500, false, " | -1.50 GT_KG_UNIT"},
          reading{125000.4, false, " | 125.00 GT_KG_UNIT"}}) {
        SCOPED_TRACE(r.grams);
        ws().live_measurement.set(view(r.grams, r.stable));  // as the watchdog publishes: no refresh
        EXPECT_EQ(shown(), running_head + r.shown + " | " + least_span);
    }
    EXPECT_EQ(list().front().get(), built) << "the screen was not rebuilt";

    // The plot spans the block's width and height over the whole window.
    const gui_plot* plot = first_plot();
    ASSERT_NE(plot, nullptr);
    ImVec2 drawn;
    // The plot is rendered alone inside a host frame so that ImGui's last item rect is the plot's
    // own size.
    host->frame([&] {
        const_cast<gui_plot*>(plot)->render_element();
        drawn = ImGui::GetItemRectSize();
    });
    EXPECT_EQ(drawn.x, 460.0f);
    EXPECT_EQ(drawn.y, 120.0f);
    // The plot holds the whole window of recent samples, not a subset.
    EXPECT_EQ(plot->from().count, static_cast<int>(live_view::window_size));
}

TEST_F(screen_2, rows_built_from_a_preview_outlive_its_replacement_until_the_rebuild) {
    ws().hx_measuring = true;
    // Preview "a" is in place when the screen is built, so the statistics rows are built from it.
    ws().live_measurement.set(view(70000, false, std::shared_ptr<const measurement>(record("a", 60))));
    rebuild();
    ws().live_measurement.set(view(71000, true, std::shared_ptr<const measurement>(record("b", 60))));
    // The weight line follows the new view at once, while the rows keep showing preview "a".
    draw();
    draw();  // the first view is gone from the slot; the rows still point into its preview
    EXPECT_EQ(shown(),
              running_head + " | 71.00 GT_KG_UNIT | SCREEN_2_STABLE | " + least_span + " | " + result_rows("a"));
    ws().screen_requests().refresh(screen_id::measuring);  // as the watchdog asks after publishing
    // After the refresh request, the rows are built from preview "b".
    EXPECT_EQ(shown(),
              running_head + " | 71.00 GT_KG_UNIT | SCREEN_2_STABLE | " + least_span + " | " + result_rows("b"));
}

TEST_F(screen_2, frames_stay_whole_while_another_thread_replaces_the_view) {
    ws().hx_measuring = true;
    ws().live_measurement.set(view(60000, false));
    rebuild();
    // The atomic flag lets the main thread stop the publisher; the thread is joined before the
    // test ends because it uses the shared workspace.
    std::atomic<bool> publishing{true};
    std::thread watchdog([&publishing] {
        double grams = 60000;
        while (publishing) {
            // Each pass publishes a new view with its own preview and asks for a refresh, as often
            // as the scheduler allows, so frames and replacements interleave.
            ws().live_measurement.set(view(grams, false, std::shared_ptr<const measurement>(record("w", 60))));
            ws().screen_requests().refresh(screen_id::measuring);
            grams += 10;
            std::this_thread::yield();
        }
    });
    for (int frame = 0; frame < 60; ++frame) {
        const std::string text = shown();
        // rfind at position 0 returning 0 means the text starts with the running head, i.e. no
        // frame showed a half-built screen.
        EXPECT_EQ(text.rfind(running_head, 0), 0u) << text;
        EXPECT_NE(text.find(" GT_KG_UNIT"), std::string::npos) << text;
    }
    publishing = false;
    watchdog.join();
}

TEST_F(screen_2, last_result_plot_takes_a_bounded_number_of_means) {
    auto last = record("r", 5000);
    // A ramp 0..4999 replaces the constant samples so each plotted mean can be checked by value.
    for (std::size_t i = 0; i < last->values.size(); ++i) last->values[i] = static_cast<double>(i);
    ws().get_userspace()->last_measurement = std::move(last);
    rebuild();
    const gui_plot* plot = first_plot();
    ASSERT_NE(plot, nullptr);
    const plot_snapshot s = plot->from();
    // 5000 samples in 200 points gives 25 samples per mean. The first mean, of 0..24, is 12; the
    // last, of 4975..4999, is 4987.
    ASSERT_EQ(s.count, 200);
    EXPECT_FLOAT_EQ(s.values[0], 12.0f);  // mean of samples 0..24
    EXPECT_FLOAT_EQ(s.values[199], 4987.0f);
    // No headline of its own (the result's weight heads the block): only its span,
    // wide enough for the whole series around its median.
    EXPECT_EQ(plot->shown_texts(), std::vector<std::string>{"\u00b12.5 GT_KG_UNIT"});
    ASSERT_TRUE(s.span);
    // A half span of 2500 g is the ±2.5 kg label above.
    EXPECT_FLOAT_EQ(s.span->half(), 2500.0f);
}

TEST_F(screen_2, start_callbacks_log_a_refused_start) {
    // The capture collects log lines written while it exists, so both callbacks' errors can be
    // looked up afterwards.
    log_capture log;
    start_hx_measuring();  // no scale controller
    start_hx_continuous();
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "screen_definition.cpp - HX measuring callback: measuring failed with error code 5"));
    EXPECT_TRUE(
        log.contains(spdlog::level::err,
                     "screen_definition.cpp - HX measuring callback: failed to start measuring with error code 1"));
    // Both starts were refused, so the measuring flag must still be false.
    EXPECT_FALSE(ws().hx_measuring.load());
}

// Dates of birth as the database gives them: with a day of the month.
user_cont* person(const char* username, std::uint8_t role, const char* name, const char* lastname, int born) {
    // Returned as a raw pointer; the tests hand it to user_workspace or set_subuser.
    auto* p = new user_cont();
    p->username = username;
    p->role = role;
    p->name = name;
    p->lastname = lastname;
    // Born 0 leaves the date zeroed, which the screen shows as no date of birth (only the username
    // in that case).
    if (born != 0) {
        // tm_year counts from 1900, so 1985 is stored as 85; day 17 only makes the date look like
        // one from the database.
        p->date_of_birth.tm_year = born - 1900;
        p->date_of_birth.tm_mday = 17;
    }
    return p;
}

TEST_F(screen_2, who_is_on_the_scale_shows_in_full_and_weighing_oneself_is_a_warning) {
    struct who_case {
        const char* name;
        user_cont* user;
        user_cont* measured;  // null: nobody named
        std::string shown;    // from the caption to the measuring options
        bool warned;
    };
    const who_case cases[] = {
        {"an employee weighing herself", person("nurse", 1, "Nina", "Nowicka", 1985), nullptr,
         "nurse | Nina Nowicka, SCREEN_2_BORN 1985 | SCREEN_2_WEIGHING_YOURSELF", true},
        {"an administrator weighing himself", person("admin", 2, "Adam", "Nowak", 1970), nullptr,
         "admin | Adam Nowak, SCREEN_2_BORN 1970 | SCREEN_2_WEIGHING_YOURSELF", true},
        {"a patient named", person("nurse", 1, "Nina", "Nowicka", 1985), person("anna", 0, "Anna", "Kowalska", 1990),
         "anna | Anna Kowalska, SCREEN_2_BORN 1990", false},
        {"a patient logged in, weighing herself", person("anna", 0, "Anna", "Kowalska", 1990), nullptr,
         "anna | Anna Kowalska, SCREEN_2_BORN 1990", false},
        {"a record without names or date of birth", person("nurse", 1, "", "", 0), person("anna", 0, "", "", 0), "anna",
         false},
        {"a first name and a year only", person("nurse", 1, "", "", 0), person("anna", 0, "Anna", "", 1990),
         "anna | Anna, SCREEN_2_BORN 1990", false},
    };
    for (const who_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh user_workspace per case, so no measured person or last measurement carries over
        // from the previous case.
        ws().userspace = std::make_unique<user_workspace>(c.user);
        if (c.measured) ws().get_userspace()->set_subuser(c.measured);
        rebuild();
        EXPECT_EQ(shown(), "SCREEN_2_CHANGED_MEASURED_USER_TIP | SCREEN_2_MEASURED_USER | " + c.shown +
                               " | SCREEN_2_MEASURING_OPTIONS | SCREEN_2_CB1_LABEL | SCREEN_2_CB1_SAMPLES | "
                               "SCREEN_2_SAMPLES_IN_LIMITS | SCREEN_2_CB1_SAMPLES | 50 | SCREEN_2_START_MEASURING | "
                               "GT_OR | SCREEN_2_START_CONTINOUS | SCREEN_2_LAST_MEAS_RES | SCREEN_2_NO_LAST_RESULT");
        // In the warning colour: a label of its own kind.
        const auto warnings = elements_of<gui_warning>(list());
        // The warning appears only when the logged-in user (roles 1 and 2 here) weighs themselves;
        // a patient logged in (role 0) gets none.
        ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_STREQ(warnings[0]->text, "SCREEN_2_WEIGHING_YOURSELF");
        }
    }
}

// A list entry of the measured person: number, weight in grams, start.
std::unique_ptr<measurement_header> header(std::uint32_t number, double grams, int day, int hour, int minute) {
    // tm_year 124 is 124 years after 1900 and tm_mon 2 is the third month, since tm_mon counts
    // from zero.
    auto h = std::make_unique<measurement_header>();
    h->measurement_number = number;
    h->median = grams;
    h->measuring_start.tm_year = 124;
    h->measuring_start.tm_mon = 2;
    h->measuring_start.tm_mday = day;
    h->measuring_start.tm_hour = hour;
    h->measuring_start.tm_min = minute;
    return h;
}

TEST_F(screen_2, last_result_is_the_run_just_taken_or_the_newest_stored_weight_with_its_date) {
    enum last_kind { fresh, single_run, part_of_a_run };
    struct last_case {
        const char* name;
        last_kind last;
        bool stored_before;
        std::string shown;  // after the caption
    };
    const last_case cases[] = {
        {"nothing stored", fresh, false, "SCREEN_2_NO_LAST_RESULT"},
        {"stored before", fresh, true, "71.2 GT_KG_UNIT | SCREEN_2_MEASURED_ON | 2024-03-05 09:07"},
        // Not stored yet (kept for later): no number, its own median.
        {"a run just taken", single_run, true, run_result("r")},
        // The last part of a continuous run is not the run: its weight is the run's, as stored.
        {"a continuous run just taken", part_of_a_run, true,
         "70.5 GT_KG_UNIT | " + result_rows("r") + " | " + least_span},
    };
    for (const last_case& c : cases) {
        SCOPED_TRACE(c.name);
        log_in();
        user_cont& nurse = *ws().get_userspace()->get_user();
        // Header 5 (71249 g) comes first, so it is the one shown, rounded to 71.2.
        if (c.stored_before) {  // newest first
            nurse.measurement_headers.push_back(header(5, 71249, 5, 9, 7));
            nurse.measurement_headers.push_back(header(4, 70500, 4, 8, 0));
        }
        if (c.last != fresh) ws().get_userspace()->last_measurement = record("r", 80);
        // Number 4 matches the second header, so its stored 70500 g (70.5) replaces the record's
        // own 70000 g median.
        if (c.last == part_of_a_run) ws().get_userspace()->last_measurement->measurement_number = 4;
        rebuild();
        const std::string text = shown();
        const std::string caption = "SCREEN_2_LAST_MEAS_RES | ";
        ASSERT_NE(text.find(caption), std::string::npos) << text;
        // Only the text after the caption is compared, because the head is the same in every case.
        EXPECT_EQ(text.substr(text.find(caption) + caption.size()), c.shown);
    }
}

// Naming a patient after a nurse weighed herself: screen 2 shows the patient's
// stored weight, never the nurse's result under the patient's name.
TEST_F(screen_2, naming_a_person_shows_their_figures_not_the_last_persons) {
    // The nurse's own result is shown first; naming a patient must then replace it.
    ws().get_userspace()->last_measurement = record("r", 80);
    rebuild();
    EXPECT_NE(shown().find(run_result("r")), std::string::npos) << shown();
    user_cont* patient = person("anna", 0, "Anna", "Kowalska", 1990);
    patient->measurement_headers.push_back(header(2, 81234, 1, 10, 22));
    ws().get_userspace()->set_subuser(patient);
    rebuild();
    const std::string text = shown();
    // The nurse's 70.0 must vanish, and the patient's stored 81234 g shows as 81.2 with the date
    // of that stored weight.
    EXPECT_EQ(text.find("70.0 GT_KG_UNIT"), std::string::npos) << text;
    EXPECT_NE(text.find("anna | Anna Kowalska, SCREEN_2_BORN 1990 | SCREEN_2_MEASURING_OPTIONS"), std::string::npos)
        << text;
    EXPECT_NE(text.find("SCREEN_2_LAST_MEAS_RES | 81.2 GT_KG_UNIT | SCREEN_2_MEASURED_ON | 2024-03-01 10:22"),
              std::string::npos)
        << text;
}

TEST(kilogram_text, one_decimal_and_no_minus_sign_on_nothing) {
    struct kg_case {
        double grams;
        int decimals;
        const char* shown;
    };
    // Values round half away from zero at the given decimals: 999.96 gives 1.0, 70126 at two
    // decimals gives 70.13, and -60 gives -0.1. Values that round to zero, such as -3 and -4, show
    // no minus sign.
    for (const kg_case& c :
         {kg_case{70123, 1, "70.1 GT_KG_UNIT"}, kg_case{55000, 1, "55.0 GT_KG_UNIT"},
          kg_case{999.96, 1, "1.0 GT_KG_UNIT"}, kg_case{0, 1, "0.0 GT_KG_UNIT"}, kg_case{-3, 1, "0.0 GT_KG_UNIT"},
          kg_case{-60, 1, "-0.1 GT_KG_UNIT"}, kg_case{-4, 2, "0.00 GT_KG_UNIT"},
          kg_case{125000.4, 2, "125.00 GT_KG_UNIT"}, kg_case{70126, 2, "70.13 GT_KG_UNIT"}}) {
        SCOPED_TRACE(c.grams);
        EXPECT_EQ(kilogram_text(c.grams, c.decimals), c.shown);
    }
}

}  // namespace
