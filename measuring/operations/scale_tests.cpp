#include "measuring/operations/scale_tests.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "app/logging/module_log.h"
#include "app/workspace/app_workspace.h"
#include "measuring/operations/run_storage.h"
#include "measuring/operations/sampler.h"

namespace {

// The tests' result lines are written under this name.
constexpr module_log scale_test_log{"app_config.cpp"};
constexpr std::uint8_t admin_actions_screen = 6;

using result_lines = std::array<app_workspace::timing_line, 10>;

// Call k (0..9) of a test: five calls of the base size, then 1 to 5 times the base.
int call_size(int base, std::size_t k) { return k < 5 ? base : base * static_cast<int>(k - 4); }

// Fills `lines` with what `measure(size)` returns for each call, and its text;
// lines after a call that threw stay empty.
void run_plan(result_lines& lines, int base, const std::function<int(int)>& measure,
              const std::function<std::string(int size, int value)>& text) {
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const int size = call_size(base, k);
        lines[k].value = measure(size);
        lines[k].text = text(size, lines[k].value);
    }
}

// The ten lines handed to the GUI thread, which replaces the shown ones and
// rebuilds screen 6 before it draws again; then the flags are cleared.
void finish_test(app_workspace& ws, result_lines lines,
                 std::unique_ptr<std::array<app_workspace::timing_line, 10>> app_workspace::*results) {
    ws.run_on_gui_thread([&ws, results, lines = std::move(lines)]() mutable {
        *(ws.*results) = std::move(lines);
        ws.request_rebuild(admin_actions_screen);
    });
    ws.test_running = false;
    end_run(ws);
}

// The checks both tests make before they start; 0 when they may.
int may_start(app_workspace& ws) {
    if (!ws.hx711_controller || !previous_run_ended(ws)) {
        show_run_error(ws, "ERR_HX_ERROR", "ERR_HX_NOT_INIT_DESC");
        return 5;
    }
    if (!ws.has_user()) {
        show_run_error(ws, "ERR_NO_USER_LOGIN", "ERR_NO_USER_LOGIN_DESC");
        return 1;
    }
    return 0;
}

void start_test(app_workspace& ws, std::function<void()> worker) {
    begin_run(ws, false);
    ws.test_running = true;
    ws.request_rebuild(admin_actions_screen);
    ws.measuring_thread.start(std::move(worker));
}

// Milliseconds between the instants the last sampling call recorded.
int last_call_ms(const app_workspace& ws) {
    return static_cast<int>((ws.measuring_end_time - ws.measuring_start_time) / 1'000'000);
}

void count_test(app_workspace& ws, int base_samples) {
    result_lines lines;
    try {
        run_plan(
            lines, base_samples,
            [&ws](int samples) {
                // A call skipped after the stop key records nothing.
                return hx711_values_samples(ws, samples).empty() ? 0 : last_call_ms(ws);
            },
            [](int samples, int ms) {
                return "Smps: " + std::to_string(samples) + " - " + std::to_string(ms) + " ms";
            });
    } catch (const std::exception& e) {
        fail_run(ws, e.what());
    }
    int worst = 0, best = 10'000'000;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        scale_test_log.warn("test_hx_samples - samples: {0} - time {1} ms", call_size(base_samples, k), lines[k].value);
        if (k < 5) {
            worst = std::max(worst, lines[k].value);
            best = std::min(best, lines[k].value);
        }
    }
    scale_test_log.warn("test_hx_samples - worst time - samples: {0} - time {1} ms", base_samples, worst);
    scale_test_log.warn("test_hx_samples - best time - samples: {0} - time {1} ms", base_samples, best);
    finish_test(ws, std::move(lines), &app_workspace::test_samples_results);
}

void time_test(app_workspace& ws, int base_seconds) {
    result_lines lines;
    try {
        run_plan(
            lines, base_seconds,
            [&ws](int seconds) { return static_cast<int>(hx711_values_timeout(ws, seconds).size()); },
            [](int seconds, int samples) {
                return "In: " + std::to_string(seconds) + "s - " + std::to_string(samples) + " samples";
            });
    } catch (const std::exception& e) {
        fail_run(ws, e.what());
    }
    int least = 100'000, most = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        scale_test_log.warn("test_hx_timeout - timeout: {0} s - samples {1}", call_size(base_seconds, k),
                            lines[k].value);
        if (k < 5) {
            least = std::min(least, lines[k].value);
            most = std::max(most, lines[k].value);
        }
    }
    scale_test_log.warn("test_hx_timeout - least samples - timeout: {0} s - samples {1}", base_seconds, least);
    scale_test_log.warn("test_hx_timeout - most samples - timeout: {0} s - samples {1}", base_seconds, most);
    finish_test(ws, std::move(lines), &app_workspace::test_time_results);
}

}  // namespace

int test_hx_samples(app_workspace& ws, int base_samples) {
    if (const int refused = may_start(ws); refused != 0) return refused;
    start_test(ws, [&ws, base_samples] { count_test(ws, base_samples); });
    return 0;
}

int test_hx_timeout(app_workspace& ws, int base_seconds) {
    if (const int refused = may_start(ws); refused != 0) return refused;
    start_test(ws, [&ws, base_seconds] { time_test(ws, base_seconds); });
    return 0;
}
