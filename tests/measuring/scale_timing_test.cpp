/*
 * Tests the two scale timing runs against a simulated scale converting 80 times a second: one
 * times sampling calls of fixed sample counts, the other counts the samples read within fixed
 * seconds. Each test starts a run on the workspace and draws frames so the worker's results reach
 * screen 6. It then checks that screen's lines and the captured log. wait_into_call follows the
 * per-call start instant so the stop key tests can end a run partway through a chosen call. A
 * parameterised case checks that a missing scale or user refuses a run with an error and leaves
 * the measuring flags clear.
 */
#include "measuring/operations/scale_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/config/main_config.h"
#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "gui/screen_text.h"
#include "gui/screens.h"
#include "gui/widgets/screen_manager.h"
#include "measuring/operations/calibration.h"
#include "measuring/scale/custom_hx711.h"
#include "tests/support/case_name.h"
#include "tests/support/gui_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using namespace std::chrono_literals;

// An administrator at the station with a simulated scale converting 80 times
// a second, and the station's screens; no database is needed.
class scale_timing_tests : public offscreen_screens<> {
protected:
    void SetUp() override {
        offscreen_screens::SetUp();
        ws = app_workspace::get_instance().get();
        log_in_as("admin", 2);
        use_screens();
        // Cleared so that any error text read later comes from the run under test.
        err_desc.set_label("");
        main_config& conf = *ws->config;
        conf.gpiochip = "sim";
        // The rate of 80 conversions a second sets the timing bounds below: 160 samples take 160 *
        // 1000 / 80 = 2000 ms.
        conf.rate = 80;
        conf.ref_unit = 40;
        conf.offset = 0;
        conf.sim.counts_per_gram = 40;
        conf.sim.load_grams = 70000;
        ASSERT_EQ(ws->init_hx711_controller(), 0);
        // Selects the sample-count view of screen 6, which is where shown() reads the result
        // lines.
        ws->s6_view = app_workspace_ns::s6_view_scale_test_samples;
        mgr->set_selected_screen(6);
    }

    // The error text counts only while screen 0 is selected; on any other screen this reports no
    // error.
    std::string error_shown() const { return mgr->get_selected_screen() == 0 ? err_desc.text : ""; }

    // Draws frames (which take over the worker's results) until the test has ended.
    void wait_for_test_end() {
        const auto deadline = std::chrono::steady_clock::now() + 180s;
        // Waits on both the flag and the worker thread, because either can still be set when the
        // other has cleared.
        while (ws->hx_measuring || ws->measuring_thread.running()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the test did not end";
            frame();
            std::this_thread::sleep_for(20ms);
        }
        // One more frame takes over results the worker handed over during the last sleep.
        frame();
    }
    void frame() {
        host->frame([this] { mgr->render_active_screen(); });
    }
    std::vector<std::string> shown() { return screen_texts(mgr->get_screen_elements(6), nullptr); }

    // The number the result line `text` shows after `prefix`.
    static int number_in(const std::string& text, const std::string& pattern) {
        std::smatch match;
        // Returns -1 when the pattern does not match, which then fails the callers' lower-bound
        // checks; group 1 holds the number.
        if (!std::regex_search(text, match, std::regex(pattern))) return -1;
        return std::stoi(match[1]);
    }

    app_workspace* ws = nullptr;
};

TEST_F(scale_timing_tests, the_count_test_times_its_calls_and_shows_them_once_finished) {
    log_capture log;
    ASSERT_EQ(test_hx_samples(*ws), 0);
    frame();
    EXPECT_EQ(shown(), std::vector<std::string>{"SCREEN_6_TESTING_IN_PROGRESS"});
    wait_for_test_end();
    EXPECT_FALSE(ws->hx_measuring || ws->test_running);

    const std::vector<std::string> lines = shown();
    // The results view shows the title followed by ten result lines.
    ASSERT_EQ(lines.size(), 11u) << "the title and ten result lines";
    EXPECT_EQ(lines[0], "GT_RESULTS");
    for (std::size_t k = 0; k < 10; ++k) {
        SCOPED_TRACE(lines[k + 1]);
        // The first five lines are 160 samples each; k = 5 to 9 then give 160, 320, 480, 640 and
        // 800.
        const int samples = k < 5 ? 160 : 160 * static_cast<int>(k - 4);
        const int ms = number_in(lines[k + 1], "^Smps: " + std::to_string(samples) + " - (\\d+) ms$");
        // 160 conversions at 80 a second take two seconds; a loaded host only adds.
        EXPECT_GE(ms, samples * 1000 / 80 - 100);
        EXPECT_GE(log.count("app_config.cpp - test_hx_samples - samples: " + std::to_string(samples) + " - time " +
                            std::to_string(ms) + " ms"),
                  1);
    }
    int worst = 0;
    // The worst time is taken over the five 160-sample lines only, and it must match the single
    // worst-time log line.
    for (std::size_t k = 1; k <= 5; ++k) worst = std::max(worst, number_in(lines[k], "(\\d+) ms$"));
    EXPECT_EQ(log.count("app_config.cpp - test_hx_samples - worst time - samples: 160 - time " + std::to_string(worst) +
                        " ms"),
              1);
}

TEST_F(scale_timing_tests, the_time_test_counts_the_samples_of_its_calls) {
    ws->s6_view = app_workspace_ns::s6_view_scale_test_time;
    log_capture log;
    ASSERT_EQ(test_hx_timeout(*ws, 1), 0);
    wait_for_test_end();

    const std::vector<std::string> lines = shown();
    ASSERT_EQ(lines.size(), 11u);
    for (std::size_t k = 0; k < 10; ++k) {
        SCOPED_TRACE(lines[k + 1]);
        // The first five calls last 1 s each; k = 5 to 9 then give 1 to 5 s.
        const int seconds = k < 5 ? 1 : static_cast<int>(k - 4);
        const int samples = number_in(lines[k + 1], "^In: " + std::to_string(seconds) + "s - (\\d+) samples$");
        // At most one conversion per period; a stalled host (or a chip reset by
        // a stretched clock pulse, and its settling) may lose many.
        EXPECT_GE(samples, 1);
        // One conversion per period plus one at the edge, so a 5 s call reads at most 401 samples.
        EXPECT_LE(samples, 80 * seconds + 1);
    }
    // lines[10] is the 5 s call, the last one logged.
    EXPECT_EQ(log.count("app_config.cpp - test_hx_timeout - timeout: 5 s - samples " +
                        std::to_string(number_in(lines[10], "(\\d+) samples$"))),
              1);
}

// Waits until the running test's sampling call `call` (counted from 1) has
// run for `ms` milliseconds. Each call records its start instant (wall clock,
// nanoseconds); `before` is the one recorded before the test began.
void wait_into_call(app_workspace& ws, std::int64_t before, int call, std::int64_t ms) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int calls = 0;
    // Calls are counted by changes of the start instant, beginning from the value recorded before
    // the run, so the nth new value marks call n.
    std::int64_t last_start = before;
    for (;;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "call " << call << " did not begin";
        ASSERT_TRUE(ws.hx_measuring) << "the test ended first";
        const std::int64_t start = ws.measuring_start_time;
        if (start != last_start) {
            ++calls;
            last_start = start;
        }
        const std::int64_t now =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        // The milliseconds become nanoseconds (250 ms is 250,000,000 ns) and are compared on the
        // wall clock, matching the clock the start instant uses.
        if (calls == call && now - start >= ms * 1'000'000) return;
        std::this_thread::sleep_for(1ms);
    }
}

// After a tare the running notice still names the test; the hash key ends the
// test in its first call, which shows the samples it read.
TEST_F(scale_timing_tests, the_stop_key_ends_the_count_test_and_marks_the_calls_not_made) {
    ws->ref_mass_in = 1;
    ws->calib_samples_in = 10;
    // Runs a tare first, so that the count test starts after a tare as the comment above
    // describes.
    ASSERT_EQ(hx711_tare(*ws), 0);
    wait_for_test_end();
    ASSERT_TRUE(ws->tare_done);

    log_capture log;
    // Read before the run starts, so the first new start instant counts as call 1.
    const std::int64_t before = ws->measuring_start_time;
    ASSERT_EQ(test_hx_samples(*ws), 0);
    frame();
    EXPECT_EQ(shown(), std::vector<std::string>{"SCREEN_6_TESTING_IN_PROGRESS"});
    ASSERT_NO_FATAL_FAILURE(wait_into_call(*ws, before, 1, 250));
    ws->request_measuring_stop();  // what the hash key does
    wait_for_test_end();

    const std::vector<std::string> lines = shown();
    ASSERT_EQ(lines.size(), 11u);
    // The run is stopped 250 ms into a call that needs about 2000 ms, so it read at least one
    // sample but fewer than 160.
    const int read = number_in(lines[1], "^Smps: (\\d+) - \\d+ ms$");
    EXPECT_GE(read, 1) << lines[1];
    EXPECT_LT(read, 160) << lines[1];
    // Every call after the stopped one shows its planned count marked as not measured.
    for (std::size_t k = 1; k < 10; ++k) {
        const int planned = k < 5 ? 160 : 160 * static_cast<int>(k - 4);
        EXPECT_EQ(lines[k + 1], "Smps: " + std::to_string(planned) + " - SCREEN_6_NOT_MEASURED");
    }
    EXPECT_EQ(log.count("app_config.cpp - test_hx_samples - worst and best time - samples: 160 - not measured"), 1);
    EXPECT_EQ(log.count("app_config.cpp - test_hx_samples - samples: 160 - not measured"), 5);
}

// Stopped in its second call: the first alone gives the least and the most.
TEST_F(scale_timing_tests, the_stop_key_ends_the_time_test_and_only_full_calls_count) {
    ws->s6_view = app_workspace_ns::s6_view_scale_test_time;
    log_capture log;
    const std::int64_t before = ws->measuring_start_time;
    ASSERT_EQ(test_hx_timeout(*ws, 2), 0);
    ASSERT_NO_FATAL_FAILURE(wait_into_call(*ws, before, 2, 250));
    ws->request_measuring_stop();
    wait_for_test_end();

    const std::vector<std::string> lines = shown();
    ASSERT_EQ(lines.size(), 11u);
    // The first call ran its full 2 s.
    const int first = number_in(lines[1], "^In: 2s - (\\d+) samples$");
    EXPECT_GE(first, 1) << lines[1];
    // The second call was cut short and shows a fractional time below 2 s.
    EXPECT_GE(number_in(lines[2], "^In: [01]\\.\\ds - (\\d+) samples$"), 1) << lines[2];
    for (std::size_t k = 2; k < 10; ++k) {
        // Planned seconds are 2 for k = 2 to 4, then 2, 4, 6, 8 and 10 for k = 5 to 9.
        const int planned = k < 5 ? 2 : 2 * static_cast<int>(k - 4);
        EXPECT_EQ(lines[k + 1], "In: " + std::to_string(planned) + "s - SCREEN_6_NOT_MEASURED");
    }
    // With only one full call, the least and the most samples both equal that call's count.
    for (const char* which : {"least", "most"})
        EXPECT_EQ(log.count(std::string("app_config.cpp - test_hx_timeout - ") + which +
                            " samples - timeout: 2 s - samples " + std::to_string(first)),
                  1)
            << which;
}

// Describes one refused run: which test to start, whether a scale and a user are present, and the
// return code and error text expected.
struct refusal_case {
    const char* name;
    bool time_test;
    bool scale;
    bool user;
    int result;
    const char* error;
};

class scale_timing_refusals : public scale_timing_tests, public ::testing::WithParamInterface<refusal_case> {};

TEST_P(scale_timing_refusals, leave_the_flags_clear) {
    const refusal_case& c = GetParam();
    // Resetting the controller leaves the workspace without a scale.
    if (!c.scale) ws->hx711_controller.reset();
    if (!c.user) ws->logoff_user();
    EXPECT_EQ(c.time_test ? test_hx_timeout(*ws) : test_hx_samples(*ws), c.result);
    frame();
    EXPECT_EQ(error_shown(), c.error);
    // A refused run must leave neither a flag set nor the worker thread running.
    EXPECT_FALSE(ws->hx_measuring || ws->test_running || ws->measuring_thread.running());
}

INSTANTIATE_TEST_SUITE_P(
    cases, scale_timing_refusals,
    ::testing::Values(refusal_case{"count_without_a_scale", false, false, true, 5, "ERR_HX_NOT_INIT_DESC"},
                      refusal_case{"time_without_a_scale", true, false, true, 5, "ERR_HX_NOT_INIT_DESC"},
                      refusal_case{"count_without_a_user", false, true, false, 1, "ERR_NO_USER_LOGIN_DESC"},
                      refusal_case{"time_without_a_user", true, true, false, 1, "ERR_NO_USER_LOGIN_DESC"}),
    case_name<refusal_case>);

}  // namespace
