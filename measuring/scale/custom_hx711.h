#pragma once
#include <hx711/AdvancedHX711.h>
#include <hx711/GpioLines.h>
#include <hx711/Rate.h>
#include <hx711/Value.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "measuring/scale/custom_watcher.h"

// The station's scale: sampling that another thread can stop, with a result
// vector that another thread can follow while it fills. Values come back in
// the order they were converted. One sampling call at a time.
class custom_hx711 : public ::HX711::AdvancedHX711 {
public:
    // Both throw ::HX711::GpioException when the chip cannot be set up; the
    // first opens the pins on the default GPIO chip.
    custom_hx711(int dataPin, int clockPin, ::HX711::Value refUnit, ::HX711::Value offset, ::HX711::Rate rate);
    custom_hx711(std::unique_ptr<::HX711::GpioLines> lines, ::HX711::Value refUnit, ::HX711::Value offset,
                 ::HX711::Rate rate);

    // Until `samples` values arrived or stop_reading(). Throws std::range_error for 0.
    std::vector<::HX711::Value> getValues(std::size_t samples) override;
    // Until `maxWait` has passed or stop_reading().
    std::vector<::HX711::Value> getValues(std::chrono::nanoseconds maxWait) override;
    ~custom_hx711() override;

    // The same, also storing through `progress` the address of the vector
    // being filled (which becomes the returned one). Another thread must read
    // it only through progress_count() and copy_progress(), which are safe
    // while it grows.
    virtual std::vector<::HX711::Value> getValues(std::chrono::nanoseconds maxWait,
                                                  std::vector<::HX711::Value>** progress);
    virtual std::vector<::HX711::Value> getValues(std::size_t samples, std::vector<::HX711::Value>** progress);

    // Collection in parts that follow each other without a gap: the first call
    // (`continuing` false) starts watching afresh as getValues does; a continuing
    // call begins with the values converted since the previous one returned. No
    // call pauses the chip when it has its samples, so the series must be ended
    // with stop_reading(); a continuing call after it returns nothing.
    virtual std::vector<::HX711::Value> getSeriesValues(std::size_t samples, std::vector<::HX711::Value>** progress,
                                                        bool continuing);

    // Makes a running sampling call return what it has, within about a
    // millisecond; the watcher stays paused. Safe from any thread. A stop
    // before a call does not affect it: each call starts watching afresh.
    virtual void stop_reading();

    // Values collected so far by the running (or last) sampling call.
    std::size_t progress_count() const { return collected.load(); }
    // Those among them at a limit of the chip's range (::HX711::isSaturated):
    // the load was outside the scale's range, and what they weigh is unknown.
    std::size_t saturated_count() const { return saturated.load(); }
    // Appends to `out` the running call's values from index `from` on and
    // returns the new count; returns `from` when no call is running.
    std::size_t copy_progress(std::vector<::HX711::Value>& out, std::size_t from) const;

    // 2 when paused (between calls or after a stop), 1 while sampling.
    std::uint8_t get_watch_state() const;

private:
    class publication;
    custom_watcher& reader() const;
    void clear_and_watch();
    // Takes `samples` values from the watcher (fewer after a stop), pausing it at the end when asked.
    std::vector<::HX711::Value> collect(std::size_t samples, std::vector<::HX711::Value>** progress,
                                        bool pause_when_done);
    // Values to gather before a waiting call is woken.
    std::size_t values_per_wake() const;

    mutable std::mutex progress_mutex;
    const std::vector<::HX711::Value>* published = nullptr;  // guarded by progress_mutex
    std::atomic<std::size_t> collected{0};
    std::atomic<std::size_t> saturated{0};
};
