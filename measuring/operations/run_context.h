#pragma once
#include <hx711/Value.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/workspace/operation_kind.h"
#include "app/workspace/screen_id.h"
#include "measuring/operations/run_store.h"
#include "measuring/scale/reference_unit.h"

class app_workspace;
class custom_hx711;
class live_view_slot;
struct db_driver_conf;
struct live_view;

// What a run, a tare, a calibration, a timing test or the outbox retry is
// given when it starts, and all it uses of the station while it runs: the
// form values read at the start, the scale controller, the store, the stop
// flag and one way to hand results to the GUI thread. The entry functions
// build it from the workspace; below them nothing reads or writes the
// workspace but through this object. Cheap to copy: a worker keeps its own.

// The form values an operation reads, copied as it starts: the form may change meanwhile.
struct run_form {
    int measuring_mode = 0;       // screen 2: 0 by sample count, 1 by time
    int samples = 0;              // screen 2: samples of a run by count
    int seconds = 0;              // screen 2: length of a run by time
    int calib_samples = 0;        // screen 6: samples of a tare or calibration reading
    int ref_mass = 0;             // screen 6: the reference mass, in the unit its label names
    HX711::Value tare_value = 0;  // the last tare's reading, which a calibration starts from
    int least_grams = 0;          // a run stores nothing lighter
    double stable_grams = 0;      // the live view marks a spread below this as stable
};

// The workspace's flags of the running operation, which the event handler and
// the screens read; set by run_lifecycle.
struct run_flags {
    std::atomic<bool>& measuring;
    std::atomic<bool>& continuous;
    std::atomic<bool>& stop_requested;
    std::atomic<bool>& testing;
    std::atomic<operation_kind>& running;
    live_view_slot& live;
};

// A tare's result: the empty scale's raw reading.
struct tare_result {
    HX711::Value tare_value = 0;
};

// A calibration's result, offered for apply.
struct calibration_result {
    reference_unit unit;
    HX711::Value offset = 0;
};

// A timing test's ten result lines: milliseconds or a sample count, and its text.
struct timing_result {
    enum class table { samples, time };
    struct line {
        int value = 0;
        std::string text;
    };
    table which = table::samples;
    std::array<line, 10> lines;
};

// What the outbox retry stored for one measured person in one batch.
struct outbox_results {
    std::uint32_t measuree_id = 0;
    std::uint32_t count_at_least = 0;
    bool headers_loaded = false;
    std::vector<std::unique_ptr<measurement_header>> headers;
    // The insert key of each record stored, with the number the database gave it.
    std::vector<std::pair<std::array<std::uint8_t, 16>, std::uint32_t>> stored;
};

class run_context {
public:
    // Copies the form values and the session's people as they are now.
    run_context(app_workspace& ws, operation_kind kind);

    operation_kind kind() const { return what; }
    const run_form& form() const { return values; }
    // The people a run measures; empty for an operation without a session.
    const run_identity& who() const { return people; }
    // The controller as the operation started; it stays while one runs.
    custom_hx711& scale() const { return *controller; }
    bool has_scale() const { return controller != nullptr; }
    const run_store& store() const { return storage; }
    // The connection settings for an operation that opens a database connection of its own.
    db_driver_conf* db_settings() const;
    run_flags flags() const;

    // Whether the stop key was pressed since the operation started.
    bool stop_requested() const;
    // Whether a continuous run still goes on (the stop key clears it).
    bool continuing() const;

    // Raw conversions as grams through the controller's offset and reference unit, same order.
    std::vector<double> grams(std::vector<HX711::Value>& raw) const;
    // Makes `view` the shown live view; screen 2 is rebuilt for a new preview.
    void publish(std::shared_ptr<const live_view> view, bool new_preview) const;
    // The wall-clock instants (nanoseconds since the epoch) around the latest
    // sampling call, for whoever watches the station; never read back here.
    void note_sampling_began(std::int64_t ns) const;
    void note_sampling_ended(std::int64_t ns) const;

    // The error screen with the texts of two dictionary keys; safe from a worker.
    void show_error(const char* title_key, const char* description_key) const;
    // Asks for `screen` to be rebuilt before it is next drawn; safe from a worker.
    void request_rebuild(screen_id screen) const;

    // The one way results reach the GUI thread: each is taken over there
    // before the next frame (at once when no screens are set up), into the
    // session or the workspace, and the screens showing it are rebuilt.
    void hand_over(std::shared_ptr<run_results> results) const;
    void hand_over(std::shared_ptr<outbox_results> results) const;
    void hand_over(tare_result result) const;
    void hand_over(calibration_result result) const;
    void hand_over(timing_result result) const;

private:
    app_workspace* ws;
    operation_kind what;
    custom_hx711* controller;
    run_form values;
    run_identity people;
    run_store storage;
};

// The outbox retry's context (see outbox_retry).
run_context outbox_context(app_workspace& ws);
