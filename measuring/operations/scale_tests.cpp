#include "measuring/operations/scale_tests.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/dictionary/dictionary.h"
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

// Best and worst (or least and most) of the first five calls: only calls that
// ran to their planned size count.
struct extremes {
    std::optional<int> low, high;
    void take(int value) {
        low = std::min(low.value_or(value), value);
        high = std::max(high.value_or(value), value);
    }
};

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

// The stop key ends a test: the call it cuts short shows what it read, and the
// calls not made are marked as not measured.
void count_test(app_workspace& ws, int base_samples) {
    result_lines lines;
    extremes first_five;
    std::size_t k = 0;
    try {
        for (; k < lines.size() && !ws.hx_stop_requested; ++k) {
            const int planned = call_size(base_samples, k);
            const int samples = static_cast<int>(hx711_values_samples(ws, planned).size());
            if (samples == 0) break;  // stopped before its first sample
            const int ms = last_call_ms(ws);
            lines[k].value = ms;
            lines[k].text = "Smps: " + std::to_string(samples) + " - " + std::to_string(ms) + " ms";
            scale_test_log.warn("test_hx_samples - samples: {0} - time {1} ms", samples, ms);
            if (k < 5 && samples == planned) first_five.take(ms);
        }
    } catch (const std::exception& e) {
        fail_run(ws, e.what());
    }
    for (; k < lines.size(); ++k) {
        const int planned = call_size(base_samples, k);
        lines[k].text = "Smps: " + std::to_string(planned) + " - " + get_localized_text("SCREEN_6_NOT_MEASURED");
        scale_test_log.warn("test_hx_samples - samples: {0} - not measured", planned);
    }
    // The longest time is the worst.
    if (first_five.high) {
        scale_test_log.warn("test_hx_samples - worst time - samples: {0} - time {1} ms", base_samples,
                            *first_five.high);
        scale_test_log.warn("test_hx_samples - best time - samples: {0} - time {1} ms", base_samples, *first_five.low);
    } else {
        scale_test_log.warn("test_hx_samples - worst and best time - samples: {0} - not measured", base_samples);
    }
    finish_test(ws, std::move(lines), &app_workspace::test_samples_results);
}

// Whole seconds and tenths of `ms`, as "0.7".
std::string seconds_text(int ms) { return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100); }

void time_test(app_workspace& ws, int base_seconds) {
    result_lines lines;
    extremes first_five;
    std::size_t k = 0;
    try {
        for (; k < lines.size() && !ws.hx_stop_requested; ++k) {
            const int planned = call_size(base_seconds, k);
            const int samples = static_cast<int>(hx711_values_timeout(ws, planned).size());
            // A call the stop key prevented returns nothing and times nothing.
            if (samples == 0 && ws.hx_stop_requested) break;
            const int ms = last_call_ms(ws);
            const bool cut_short = ws.hx_stop_requested && ms < planned * 1000;
            const std::string seconds = cut_short ? seconds_text(ms) : std::to_string(planned);
            lines[k].value = samples;
            lines[k].text = "In: " + seconds + "s - " + std::to_string(samples) + " samples";
            scale_test_log.warn("test_hx_timeout - timeout: {0} s - samples {1}", seconds, samples);
            if (k < 5 && !cut_short) first_five.take(samples);
        }
    } catch (const std::exception& e) {
        fail_run(ws, e.what());
    }
    for (; k < lines.size(); ++k) {
        const int planned = call_size(base_seconds, k);
        lines[k].text = "In: " + std::to_string(planned) + "s - " + get_localized_text("SCREEN_6_NOT_MEASURED");
        scale_test_log.warn("test_hx_timeout - timeout: {0} s - not measured", planned);
    }
    if (first_five.low) {
        scale_test_log.warn("test_hx_timeout - least samples - timeout: {0} s - samples {1}", base_seconds,
                            *first_five.low);
        scale_test_log.warn("test_hx_timeout - most samples - timeout: {0} s - samples {1}", base_seconds,
                            *first_five.high);
    } else {
        scale_test_log.warn("test_hx_timeout - least and most samples - timeout: {0} s - not measured", base_seconds);
    }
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
