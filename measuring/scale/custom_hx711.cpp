/*
 * Wraps the scale library's background reader so that another thread can stop sampling and can
 * follow the result as it grows. Each sampling call first clears and restarts the watcher, except
 * a continuing series call. It then publishes its result vector and loops: it waits for a batch,
 * moves the values out under the watcher's mutex and appends them under progress_mutex. The loop
 * ends when enough values have arrived or the watcher shows paused. copy_progress, progress_count
 * and saturated_count read that same vector and the counters from other threads. Every call resets
 * the watcher to waking for each single value when it ends.
 */
#include "measuring/scale/custom_hx711.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The watch-state code that, read after a wake-up, tells a sampling loop that stop_reading()
// paused the watcher.
constexpr std::uint8_t paused = static_cast<std::uint8_t>(::HX711::WatchState::PAUSE);

// A sampling call wakes for new values about this often, not for each one:
// progress observers look every 50 ms, and every wake-up costs processor time.
constexpr std::chrono::milliseconds wake_interval{50};

// Restores per-value wake-ups when a sampling call ends.
struct wake_batch_reset {
    // As a local in each sampling call, its destructor runs on every way out: a normal end, an
    // early return after a stop, or an exception.
    custom_watcher& w;
    ~wake_batch_reset() { w.setWakeBatch(1); }
};

}  // namespace

// Makes the vector being filled visible to copy_progress for the life of one
// sampling call, and grows it under the lock that copy_progress takes.
class custom_hx711::publication {
public:
    // Resets both counters and publishes the fresh, empty vector in one locked step, so
    // copy_progress never pairs the new vector with the previous call's sizes.
    publication(custom_hx711& owner_, std::vector<::HX711::Value>& result_, std::vector<::HX711::Value>** progress)
        : owner(owner_), result(result_) {
        std::lock_guard<std::mutex> lock(owner.progress_mutex);
        owner.collected.store(0);
        owner.saturated.store(0);
        owner.published = &result;
        if (progress) *progress = &result;
    }
    // The vector is about to be returned, so copy_progress must stop reading it; from here on
    // copy_progress returns `from` unchanged.
    ~publication() {
        std::lock_guard<std::mutex> lock(owner.progress_mutex);
        owner.published = nullptr;
    }
    publication(const publication&) = delete;
    publication& operator=(const publication&) = delete;

    // The insert can reallocate, so it runs under the same lock that copy_progress holds while it
    // copies. Saturated values are counted per batch and added, so the count covers the whole
    // call.
    void append(const std::vector<::HX711::Value>& batch) {
        std::lock_guard<std::mutex> lock(owner.progress_mutex);
        result.insert(result.end(), batch.begin(), batch.end());
        owner.collected.store(result.size());
        owner.saturated += static_cast<std::size_t>(std::count_if(batch.begin(), batch.end(), ::HX711::isSaturated));
    }

private:
    custom_hx711& owner;
    std::vector<::HX711::Value>& result;
};

custom_hx711::custom_hx711(int dataPin, int clockPin, ::HX711::Value refUnit, ::HX711::Value offset, ::HX711::Rate rate)
    : ::HX711::AdvancedHX711(dataPin, clockPin, refUnit, offset, rate) {
    // The base constructor's own watcher is released before a custom_watcher bound to this object
    // replaces it, and begin() starts the new one.
    watcher.reset();
    watcher = std::make_unique<custom_watcher>(this);
    watcher->begin();
}

custom_hx711::custom_hx711(std::unique_ptr<::HX711::GpioLines> lines, ::HX711::Value refUnit, ::HX711::Value offset,
                           ::HX711::Rate rate)
    : ::HX711::AdvancedHX711(std::move(lines), refUnit, offset, rate) {
    watcher.reset();
    watcher = std::make_unique<custom_watcher>(this);
    watcher->begin();
}

// The watcher's thread calls this object's virtual waitReady: it is ended
// while the object is still whole, before any base destructor changes it.
custom_hx711::~custom_hx711() { watcher.reset(); }

// The static_cast relies on both constructors having installed a custom_watcher.
custom_watcher& custom_hx711::reader() const { return static_cast<custom_watcher&>(*watcher); }

std::uint8_t custom_hx711::get_watch_state() const { return reader().get_watch_state(); }

// Values left over from before this call are dropped under the watcher's lock before watching
// resumes, so the result holds only conversions made after the call began.
void custom_hx711::clear_and_watch() {
    {
        std::lock_guard<std::mutex> lock(reader().valuesMutex);
        reader().values.clear();
    }
    reader().watch();
}

std::vector<::HX711::Value> custom_hx711::getValues(std::size_t samples) { return getValues(samples, nullptr); }

std::vector<::HX711::Value> custom_hx711::getValues(std::chrono::nanoseconds maxWait) {
    return getValues(maxWait, nullptr);
}

std::vector<::HX711::Value> custom_hx711::getValues(std::size_t samples, std::vector<::HX711::Value>** progress) {
    if (samples == 0) throw std::range_error("samples must be at least 1");
    clear_and_watch();
    return collect(samples, progress, true);
}

std::vector<::HX711::Value> custom_hx711::getSeriesValues(std::size_t samples, std::vector<::HX711::Value>** progress,
                                                          bool continuing) {
    if (samples == 0) throw std::range_error("samples must be at least 1");
    // A first call starts afresh as getValues does. A continuing call keeps what was converted
    // since the last part, but returns empty if stop_reading() has paused the watcher since then.
    if (!continuing) {
        clear_and_watch();
    } else if (get_watch_state() == paused) {
        return {};
    }
    return collect(samples, progress, false);
}

std::vector<::HX711::Value> custom_hx711::collect(std::size_t samples, std::vector<::HX711::Value>** progress,
                                                  bool pause_when_done) {
    custom_watcher& w = reader();
    std::vector<::HX711::Value> result;
    // Before publishing: once published, the vector grows only under the lock.
    result.reserve(samples);
    publication shown(*this, result, progress);

    const std::size_t per_wake = values_per_wake();
    wake_batch_reset reset{w};
    std::vector<::HX711::Value> batch;
    bool stopped = false;
    while (result.size() < samples) {
        // Wakes at the smaller of one wake's worth and what is still missing: with 4 per wake and
        // 2 missing, it wakes after 2.
        w.setWakeBatch(std::min(per_wake, samples - result.size()));
        {
            std::unique_lock<std::mutex> lock(w.valuesMutex);
            w.waitForValues(lock, std::nullopt, true);
            stopped = w.get_watch_state() == paused;
            // Conversions read before a stop are the caller's too.
            batch.clear();
            // Takes at most the missing count, so the result never exceeds `samples`. Any surplus
            // stays in the watcher for the next part of a series.
            w.values.moveOldestTo(batch, samples - result.size());
        }
        shown.append(batch);
        // After a stop the call returns fewer values than asked, and the watcher stays paused.
        if (stopped) return result;
    }
    // Series calls pass false, so the chip keeps converting between parts.
    if (pause_when_done) w.pause();
    return result;
}

std::vector<::HX711::Value> custom_hx711::getValues(std::chrono::nanoseconds maxWait,
                                                    std::vector<::HX711::Value>** progress) {
    custom_watcher& w = reader();
    clear_and_watch();
    std::vector<::HX711::Value> result;
    publication shown(*this, result, progress);
    const auto deadline = std::chrono::steady_clock::now() + maxWait;
    w.setWakeBatch(values_per_wake());
    wake_batch_reset reset{w};

    std::vector<::HX711::Value> batch;
    bool stopped = false;
    for (;;) {
        // At the deadline the conversions already read are still taken.
        const bool timed_out = std::chrono::steady_clock::now() >= deadline;
        // Pausing before the last read makes `stopped` true below, so this pass drains what is
        // left and the loop ends.
        if (timed_out) w.pause();
        {
            std::unique_lock<std::mutex> lock(w.valuesMutex);
            if (!timed_out) w.waitForValues(lock, deadline, true);
            stopped = w.get_watch_state() == paused;
            batch.clear();
            // A timed call has no count to keep to, so every waiting value is taken.
            w.values.moveAllTo(batch);
        }
        shown.append(batch);
        if (stopped) return result;
    }
}

std::size_t custom_hx711::values_per_wake() const {
    // The number of conversions in 50 ms, at least one: a period of 12.5 ms gives 4, and a period
    // of 100 ms gives 0, which becomes 1.
    const auto n = static_cast<std::size_t>(std::chrono::nanoseconds(wake_interval) / conversionPeriod());
    return n < 1 ? 1 : n;
}

void custom_hx711::stop_reading() { reader().pause(); }

std::size_t custom_hx711::copy_progress(std::vector<::HX711::Value>& out, std::size_t from) const {
    std::lock_guard<std::mutex> lock(progress_mutex);
    // With no call running it returns `from`. When `from` is at or past the end, it appends
    // nothing and returns the current size.
    if (!published || from >= published->size()) return published ? published->size() : from;
    out.insert(out.end(), published->begin() + static_cast<std::ptrdiff_t>(from), published->end());
    return published->size();
}
