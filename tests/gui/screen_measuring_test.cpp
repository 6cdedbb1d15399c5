#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/live_view.h"
#include "gui/screen_text.h"
#include "gui/screens.h"
#include "gui/widgets/gui_combobox.h"
#include "gui/widgets/gui_input.h"
#include "gui/widgets/gui_plot.h"
#include "tests/support/gui_test_host.h"
#include "tests/support/log_capture.h"
#include "tests/support/workspace_guard.h"

namespace {

app_workspace& ws() { return *app_workspace::get_instance(); }

// A record whose four statistics strings are `tag`1..`tag`4.
std::unique_ptr<measurement> record(const std::string& tag, std::size_t samples) {
    auto m = std::make_unique<measurement>();
    m->values.assign(samples, 70000.0);
    m->x_val_median_str = tag + "1";
    m->x_val_avg_str = tag + "2";
    m->all_val_median_str = tag + "3";
    m->all_val_avg_str = tag + "4";
    return m;
}

std::string result_rows(const std::string& tag) {
    return "SCREEN_2_X_VAL_MEDIAN | " + tag + "1 | SCREEN_2_X_VAL_AVARAGE | " + tag + "2 | SCREEN_2_MEDIAN | " + tag +
           "3 | SCREEN_2_AVARAGE | " + tag + "4";
}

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

template <typename T>
std::vector<const T*> elements_of(const element_list& list) {
    std::vector<const T*> found;
    for (const auto& e : list)
        if (const auto* t = dynamic_cast<const T*>(e.get())) found.push_back(t);
    return found;
}

// Screen 2 in a screen manager on the offscreen window, a nurse logged in.
class screen_2 : public testing::Test {
protected:
    static void SetUpTestSuite() { host = new gui_test_host(); }
    static void TearDownTestSuite() { delete host; }

    void SetUp() override {
        restore.emplace();
        ws().init_labels();  // no dictionary here: the choices are their keys
        ImGui::ClearActiveID();
        ImGui::GetCurrentContext()->NavId = 0;
        log_in();
        mgr = make_screen_manager();
        ws().set_scr_mgr(mgr.get());
        mgr->set_selected_screen(2);
    }
    void TearDown() override {
        ws().hx_stop_requested = false;
        ws().live_measurement.reset();
        ws().measuring_mode = 0;
        restore.reset();
    }

    // A fresh login: its last measurement holds no samples yet.
    static void log_in() {
        auto* user = new user_cont();
        user->username = "nurse";
        user->role = 1;
        ws().userspace = std::make_unique<user_workspace>(user);
        ws().user_logged = true;
    }
    void draw() {
        host->frame([this] { mgr->render_active_screen(); });
        ws().pop_pushed_fonts();
    }
    void press(SDL_Scancode key) {
        host->press(key, [this] { mgr->render_active_screen(); });
        ws().pop_pushed_fonts();
    }
    void rebuild() {
        mgr->refresh_screen_elements(2);
        draw();
    }
    std::string shown() {
        draw();
        return screen_text(mgr->get_shown_elements(), nullptr);
    }
    const element_list& list() { return mgr->get_shown_elements(); }
    const gui_plot* first_plot() {
        const auto plots = elements_of<gui_plot>(list());
        return plots.empty() ? nullptr : plots.front();
    }

    static gui_test_host* host;
    std::unique_ptr<screen_manager> mgr;
    std::optional<workspace_guard> restore;
};
gui_test_host* screen_2::host = nullptr;

const std::string idle_head =
    "SCREEN_2_CHANGED_MEASURED_USER_TIP | SCREEN_2_MEASURED_USER | nurse | SCREEN_2_MEASURING_OPTIONS | "
    "SCREEN_2_CB1_LABEL | SCREEN_2_CB1_SAMPLES | SCREEN_2_SAMPLES_IN_LIMITS | SCREEN_2_CB1_SAMPLES | 50 | "
    "SCREEN_2_START_MEASURING | GT_OR | SCREEN_2_START_CONTINOUS | SCREEN_2_LAST_MEAS_RES | ";
const std::string running_head = "SCREEN_2_MEASURING | SCREEN_2_MEASURING_CANCEL_ENTER";

TEST_F(screen_2, shows_the_login_notice_the_idle_form_or_the_run_in_progress) {
    enum last_kind { fresh, none, stored, unstored };
    struct state {
        const char* name;
        bool logged_in, measuring, stop_requested;
        std::shared_ptr<const live_view> live;
        last_kind last;
        std::string expected;
    };
    const auto preview = std::shared_ptr<const measurement>(record("p", 60));
    const state states[] = {
        {"no login", false, false, false, nullptr, fresh, "GT_SCREEN_REQUIRE_USER | SCREEN_2_FUNCTION_DESC"},
        {"no login during a run", false, true, false, view(70123, true), fresh,
         "GT_SCREEN_REQUIRE_USER | SCREEN_2_FUNCTION_DESC"},
        {"idle, last result without samples", true, false, false, nullptr, fresh,
         idle_head + "SCREEN_2_NO_LAST_RESULT"},
        {"idle, no last result", true, false, false, nullptr, none, idle_head + "SCREEN_2_NO_LAST_RESULT"},
        {"idle, stored result", true, false, false, nullptr, stored, idle_head + result_rows("r")},
        {"idle, result the database refused", true, false, false, nullptr, unstored,
         idle_head + result_rows("r") + " | ERR_S2_NOT_STORED"},
        {"idle while a view is left over", true, false, false, view(70123, true, preview), stored,
         idle_head + result_rows("r")},
        {"running before the first view", true, true, false, nullptr, fresh, running_head},
        {"running, view without preview", true, true, false, view(70123, true), fresh,
         running_head + " | 70.12 GT_KG_UNIT | SCREEN_2_STABLE"},
        {"running with a preview", true, true, false, view(70123, false, preview), stored,
         running_head + " | 70.12 GT_KG_UNIT | " + result_rows("p")},
        {"stop requested", true, true, true, view(70123, true, preview), fresh,
         "SCREEN_2_WAITING_FOR_FINISH | SCREEN_2_MEASURING_CANCEL_ENTER"},
    };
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
        ws().live_measurement.set(s.live);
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
    for (const mode_case& c : {mode_case{0, &ws().samples_in, 50, 5000, "SCREEN_2_CB1_SAMPLES | 50"},
                               mode_case{1, &ws().timeout_in, 1, 60, "SCREEN_2_CB1_TIMEOUT | 1 | GT_SEC_UNIT_BRTS"},
                               mode_case{7, nullptr, 0, 0,
                                         "SCREEN_2_MEASURING_OPTIONS | SCREEN_2_CB1_LABEL |  | "
                                         "SCREEN_2_START_MEASURING"}}) {
        SCOPED_TRACE(c.mode);
        ws().measuring_mode = c.mode;
        rebuild();
        EXPECT_NE(shown().find(c.tail), std::string::npos) << shown();
        const auto inputs = elements_of<gui_input>(list());
        if (!c.bound) {
            EXPECT_TRUE(inputs.empty());
            continue;
        }
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0]->value, c.bound);
        EXPECT_TRUE(inputs[0]->limits_set);
        EXPECT_EQ(inputs[0]->int_min, c.min);
        EXPECT_EQ(inputs[0]->int_max, c.max);
    }
}

TEST_F(screen_2, choosing_the_time_mode_rebuilds_the_screen_at_once) {
    for (int frame = 0; frame < 3; ++frame) draw();  // the combo box, the first, takes the focus
    ASSERT_NE(dynamic_cast<const gui_combobox*>(mgr->get_focused_element()), nullptr);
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
    const gui_element* built = list().front().get();
    struct reading {
        double grams;
        bool stable;
        std::string shown;
    };
    for (const reading& r :
         {reading{70123, true, " | 70.12 GT_KG_UNIT | SCREEN_2_STABLE"}, reading{70123, false, " | 70.12 GT_KG_UNIT"},
          reading{-3, true, " | 0.00 GT_KG_UNIT | SCREEN_2_STABLE"}, reading{-1500, false, " | -1.50 GT_KG_UNIT"},
          reading{125000.4, false, " | 125.00 GT_KG_UNIT"}}) {
        SCOPED_TRACE(r.grams);
        ws().live_measurement.set(view(r.grams, r.stable));  // as the watchdog publishes: no refresh
        EXPECT_EQ(shown(), running_head + r.shown);
    }
    EXPECT_EQ(list().front().get(), built) << "the screen was not rebuilt";

    // The plot spans the block's width and height over the whole window.
    const gui_plot* plot = first_plot();
    ASSERT_NE(plot, nullptr);
    ImVec2 drawn;
    host->frame([&] {
        const_cast<gui_plot*>(plot)->render_element();
        drawn = ImGui::GetItemRectSize();
    });
    EXPECT_EQ(drawn.x, 460.0f);
    EXPECT_EQ(drawn.y, 120.0f);
    EXPECT_EQ(plot->from().count, static_cast<int>(live_view::window_size));
}

TEST_F(screen_2, rows_built_from_a_preview_outlive_its_replacement_until_the_rebuild) {
    ws().hx_measuring = true;
    ws().live_measurement.set(view(70000, false, std::shared_ptr<const measurement>(record("a", 60))));
    rebuild();
    ws().live_measurement.set(view(71000, true, std::shared_ptr<const measurement>(record("b", 60))));
    draw();
    draw();  // the first view is gone from the slot; the rows still point into its preview
    EXPECT_EQ(shown(), running_head + " | 71.00 GT_KG_UNIT | SCREEN_2_STABLE | " + result_rows("a"));
    ws().refresh_screen = true;  // as the watchdog asks after publishing
    EXPECT_EQ(shown(), running_head + " | 71.00 GT_KG_UNIT | SCREEN_2_STABLE | " + result_rows("b"));
}

TEST_F(screen_2, frames_stay_whole_while_another_thread_replaces_the_view) {
    ws().hx_measuring = true;
    ws().live_measurement.set(view(60000, false));
    rebuild();
    std::atomic<bool> publishing{true};
    std::thread watchdog([&publishing] {
        double grams = 60000;
        while (publishing) {
            ws().live_measurement.set(view(grams, false, std::shared_ptr<const measurement>(record("w", 60))));
            ws().refresh_screen = true;
            grams += 10;
            std::this_thread::yield();
        }
    });
    for (int frame = 0; frame < 60; ++frame) {
        const std::string text = shown();
        EXPECT_EQ(text.rfind(running_head, 0), 0u) << text;
        EXPECT_NE(text.find(" GT_KG_UNIT"), std::string::npos) << text;
    }
    publishing = false;
    watchdog.join();
}

TEST_F(screen_2, last_result_plot_takes_a_bounded_number_of_means) {
    auto last = record("r", 5000);
    for (std::size_t i = 0; i < last->values.size(); ++i) last->values[i] = static_cast<double>(i);
    ws().get_userspace()->last_measurement = std::move(last);
    rebuild();
    const gui_plot* plot = first_plot();
    ASSERT_NE(plot, nullptr);
    const plot_snapshot s = plot->from();
    ASSERT_EQ(s.count, 200);
    EXPECT_FLOAT_EQ(s.values[0], 12.0f);  // mean of samples 0..24
    EXPECT_FLOAT_EQ(s.values[199], 4987.0f);
    EXPECT_TRUE(plot->shown_texts().empty()) << "no headline of its own";
}

TEST_F(screen_2, start_callbacks_log_a_refused_start) {
    log_capture log;
    start_hx_measuring();  // no scale controller
    start_hx_continuous();
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "screen_definition.cpp - HX measuring callback: measuring failed with error code 5"));
    EXPECT_TRUE(
        log.contains(spdlog::level::err,
                     "screen_definition.cpp - HX measuring callback: failed to start measuring with error code 1"));
    EXPECT_FALSE(ws().hx_measuring.load());
}

}  // namespace
