#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "app/records/measurement.h"

// What screen 2 shows of a run in progress. The watchdog publishes each view
// whole and never changes it afterwards; a reader keeps its shared pointer for
// as long as it draws from it, so no lock is held while drawing.
struct live_view {
    // Newest samples kept for the plot: 5 s at 80 conversions per second.
    static constexpr std::size_t window_size = 400;

    // Statistics of the samples since the previous preview; null before the first.
    std::shared_ptr<const measurement> preview;
    std::vector<float> recent_grams;  // newest samples in grams, oldest first, at most window_size
    std::size_t sample_count = 0;     // samples of the current sampling call so far
    double current_grams = 0;         // median of the last second's samples
    bool stable = false;              // the last second's spread stays below the configured grams
};

// The workspace's slot for the view being shown; safe from any thread.
class live_view_slot {
public:
    std::shared_ptr<const live_view> get() const {
        std::lock_guard<std::mutex> lock(mutex);
        return view;
    }
    void set(std::shared_ptr<const live_view> next) {
        std::shared_ptr<const live_view> old;  // released after the lock
        std::lock_guard<std::mutex> lock(mutex);
        old = std::move(view);
        view = std::move(next);
    }
    void reset() { set(nullptr); }

private:
    mutable std::mutex mutex;
    std::shared_ptr<const live_view> view;
};
