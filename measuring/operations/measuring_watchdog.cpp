/*
 * Runs one thread per sampling call: the constructor starts it on `run`, and the destructor clears
 * `running` under the mutex, notifies and joins, so the thread ends within one tick. Each tick
 * copies only the samples added since the previous tick, converts them to grams, keeps a rolling
 * window of the newest ones and publishes a fresh live view. The grams gathered since the last
 * preview become a new preview record once there are enough. An exception stops the scale's
 * reading and raises the error screen instead of letting sampling go on unwatched.
 */
#include "measuring/operations/measuring_watchdog.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "app/records/measurement.h"
#include "app/workspace/live_view.h"
#include "measuring/operations/measuring_log.h"
#include "measuring/operations/run_context.h"
#include "measuring/scale/custom_hx711.h"

namespace {

constexpr std::chrono::milliseconds tick{50};
// A preview is built once more than this many samples arrived since the previous one.
constexpr std::size_t preview_step = 50;

// Takes the vector by value because nth_element reorders it; for an even size it returns the upper
// middle, e.g. {3, 1, 2, 5} gives index 2 of the sorted order, 3.
double median_of(std::vector<double> v) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

}  // namespace

measuring_watchdog::measuring_watchdog(const run_context& ctx_, custom_hx711& scale_)
    : ctx(ctx_), scale(scale_), thread([this] { run(); }) {}

measuring_watchdog::~measuring_watchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
    }
    ended.notify_all();
    thread.join();
}

bool measuring_watchdog::sleep_tick() {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate makes wait_for return true once `running` is false, so the negation gives true
    // while the watchdog should keep going; a spurious wake-up only shortens one tick.
    return !ended.wait_for(lock, tick, [this] { return !running; });
}

void measuring_watchdog::run() {
    measuring_log.debug("STARTING measuring watchdog");
    try {
        watch();
    } catch (const std::exception& e) {
        // The run must end rather than sample on unseen; its worker stores what it has.
        measuring_log.error("Measuring watchdog failed: {0}", e.what());
        scale.stop_reading();
        ctx.show_error("ERR_HX_ERROR", "ERR_HX_READ_FAILED_DESC");
    }
    measuring_log.debug("ENDING measuring watchdog");
}

void measuring_watchdog::watch() {
    // Samples per second from the conversion period, never below 1; e.g. a period of 12.5 ms gives
    // 80.
    const std::size_t per_second = std::max<std::size_t>(
        1, static_cast<std::size_t>(std::chrono::nanoseconds(std::chrono::seconds(1)) / scale.conversionPeriod()));
    const double stable_grams = ctx.form().stable_grams;

    std::size_t seen = 0;       // samples of the call copied so far
    std::vector<double> fresh;  // grams since the previous preview
    std::deque<float> recent;   // the newest window, in grams
    std::vector<HX711::Value> raw;
    std::shared_ptr<const measurement> preview;
    int fail_cnt = 0;

    do {
        // Repeats the stop on every tick while one is requested, unless the watch state is 2.
        if (ctx.stop_requested() && scale.get_watch_state() != 2) scale.stop_reading();

        raw.clear();
        // Copies nothing (and returns `seen`) until the call has published its vector.
        const std::size_t now_seen = scale.copy_progress(raw, seen);
        // fail_cnt is never reset, so twenty shrinking ticks in all, not in a row, end the watch.
        if (now_seen < seen) {
            // The observed vector shrank: not the call this watchdog follows.
            if (++fail_cnt >= 20) {
                measuring_log.error("breaking on fail_cnt");
                return;
            }
        } else if (!raw.empty()) {
            const std::vector<double> grams = ctx.grams(raw);
            fresh.insert(fresh.end(), grams.begin(), grams.end());
            for (const double g : grams) recent.push_back(static_cast<float>(g));
            while (recent.size() > live_view::window_size) recent.pop_front();
            seen = now_seen;

            auto view = std::make_shared<live_view>();
            view->sample_count = seen;
            // Strictly more than preview_step, so at least 51 new samples build a preview.
            const bool new_preview = fresh.size() > preview_step;
            if (new_preview) {
                auto next = std::make_shared<measurement>();
                measurement::init_simple_measuring(next.get(), fresh);
                preview = std::move(next);
                fresh.clear();
            }
            view->preview = preview;
            view->recent_grams.assign(recent.begin(), recent.end());
            // The last second is the newest per_second grams of the window, or the whole window
            // while it is shorter.
            const std::size_t last_second = std::min(recent.size(), per_second);
            const std::vector<double> second(recent.end() - static_cast<std::ptrdiff_t>(last_second), recent.end());
            view->current_grams = median_of(second);
            const auto [low, high] = std::minmax_element(second.begin(), second.end());
            // Stable needs a full second of samples and a spread below stable_grams; e.g. 80
            // samples between 100.2 g and 100.6 g with stable_grams 0.5 are stable. A stable_grams
            // of 0 or less turns it off.
            view->stable = stable_grams > 0 && last_second == per_second && *high - *low < stable_grams;
            ctx.publish(std::move(view), new_preview);
        }
    } while (sleep_tick());
}
