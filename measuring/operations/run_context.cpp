/*
 * Builds the context each measuring operation carries and holds the entry functions the screens
 * call to start one. An entry function checks the scale, the previous operation's thread, the
 * session and the form values, and on a refusal shows the error screen and returns a nonzero code.
 * Otherwise start copies the workspace into a run_context, sets the run flags through
 * run_lifecycle and launches the worker on the measuring thread with its own copy. Each hand_over
 * overload posts its result to the GUI thread, where it is written into the session or the
 * workspace and the affected screens are asked anew.
 */
#include "measuring/operations/run_context.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "app/config/config_loader.h"
#include "app/dictionary/dictionary.h"
#include "app/records/measurement.h"
#include "app/records/measurement_header.h"
#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/screen_changes.h"
#include "measuring/operations/calibration.h"
#include "measuring/operations/measuring_log.h"
#include "measuring/operations/measuring_runs.h"
#include "measuring/operations/run_lifecycle.h"
#include "measuring/operations/scale_timing.h"
#include "measuring/scale/custom_hx711.h"

// ---- the context: what the operations may use of the workspace

namespace {

// The person the session measures, when it is still `measuree_id`: a session
// that ended or moved on meanwhile has nothing to show; the database has the run.
user_workspace* measuring(app_workspace& ws, std::uint32_t measuree_id) {
    // A session moved on to another person, say id 7 while the results are for id 5, yields
    // nullptr, so results for the earlier person are dropped on screen.
    user_workspace* session = ws.get_userspace();
    return session && session->get_measured_id() == measuree_id ? session : nullptr;
}

// The error screen with the texts of two dictionary keys.
void show_error(app_workspace& ws, const char* title_key, const char* description_key) {
    ws.set_err_screen_and_activate(get_localized_text(title_key), get_localized_text(description_key));
}

}  // namespace

run_context::run_context(app_workspace& ws_, operation_kind kind)
    : ws(&ws_), what(kind), controller(ws_.hx711_controller.get()), storage(ws_.db, ws_.outbox) {
    // Copied once here, so editing the form while the operation runs changes nothing it uses.
    values.measuring_mode = ws_.measuring_mode;
    values.samples = ws_.samples_in;
    values.seconds = ws_.timeout_in;
    values.calib_samples = ws_.calib_samples_in;
    values.ref_mass = ws_.ref_mass_in;
    values.tare_value = ws_.tare_value;
    // Without a loaded config, least_grams and stable_grams stay 0.
    if (ws_.config) {
        values.least_grams = ws_.config->min_weight_grams;
        values.stable_grams = ws_.config->stable_grams;
    }
    // Only the two run kinds take the session's people, including a run key from identity_of;
    // tare, calibration, timing tests and the outbox context (kind none) keep an empty identity.
    const bool weighs_someone = kind == operation_kind::single_run || kind == operation_kind::continuous_run;
    if (weighs_someone && ws_.has_user()) people = identity_of(*ws_.get_userspace());
}

// Null when no config is loaded; the caller has to check before opening a connection.
db_driver_conf* run_context::db_settings() const { return ws->config ? &ws->config->db : nullptr; }

// The members are references to the workspace's atomics, so writing through the returned struct
// changes the workspace itself.
run_flags run_context::flags() const {
    return {ws->hx_measuring, ws->hx_continuous,     ws->hx_stop_requested,
            ws->test_running, ws->running_operation, ws->live_measurement};
}

bool run_context::stop_requested() const { return ws->hx_stop_requested; }

bool run_context::continuing() const { return ws->hx_continuous; }

std::vector<double> run_context::grams(std::vector<HX711::Value>& raw) const { return ws->normalize_raw_values(raw); }

void run_context::publish(std::shared_ptr<const live_view> view, bool new_preview) const {
    // The view is set before the rebuild is asked, so the rebuilt screen already finds the new
    // preview.
    ws->live_measurement.set(std::move(view));
    if (new_preview) request_rebuild(screen_id::measuring);
}

void run_context::note_sampling_began(std::int64_t ns) const { ws->measuring_start_time = ns; }

void run_context::note_sampling_ended(std::int64_t ns) const { ws->measuring_end_time = ns; }

void run_context::show_error(const char* title_key, const char* description_key) const {
    ::show_error(*ws, title_key, description_key);
}

void run_context::request_rebuild(screen_id screen) const { ws->screen_requests().refresh(screen); }

void run_context::hand_over(std::shared_ptr<run_results> results) const {
    app_workspace& w = *ws;
    // The shared_ptr is captured by value and keeps the results alive until the GUI thread runs
    // the call; the workspace is captured by reference and must outlive it.
    w.run_on_gui_thread([&w, results] {
        user_workspace* session = measuring(w, results->measuree_id);
        if (!session) return;
        user_cont* measured = session->get_measured_user();
        // Only a display value: the database gives every number.
        if (measured->measure_count < results->count_at_least) measured->measure_count = results->count_at_least;
        // Headers replace the old list only when the reload succeeded; otherwise the previous list
        // stays on screen.
        if (results->headers_loaded) {
            measured->measurement_headers = std::move(results->headers);
            w.screen_requests().refresh(screen_id::measurement_list);
        }
        // The record becomes the last measurement whether or not the headers were reloaded.
        session->last_measurement = std::move(results->record);
    });
}

void run_context::hand_over(std::shared_ptr<outbox_results> results) const {
    app_workspace& w = *ws;
    w.run_on_gui_thread([&w, results] {
        user_workspace* session = measuring(w, results->measuree_id);
        if (!session) return;
        user_cont* measured = session->get_measured_user();
        // Same rule as for a run: the shown count never drops.
        measured->measure_count = std::max(measured->measure_count, results->count_at_least);
        if (results->headers_loaded) measured->measurement_headers = std::move(results->headers);
        // Only the session's last measurement is matched; a stored key that is not its insert key
        // changes nothing shown.
        if (measurement* last = session->last_measurement.get()) {
            for (const auto& [key, number] : results->stored) {
                if (key != last->insert_key) continue;
                // Its number shows now that the database has given it.
                last->unstored = false;
                last->measurement_number = number;
            }
        }
        // Both screens are asked anew on every batch, since the last measurement and the list may
        // both have changed.
        w.screen_requests().refresh(screen_id::measuring);
        w.screen_requests().refresh(screen_id::measurement_list);
    });
}

void run_context::hand_over(tare_result result) const {
    app_workspace& w = *ws;
    w.run_on_gui_thread([&w, result] {
        // The new tare value also becomes the starting point of the next calibration's form copy.
        w.tare_value = result.tare_value;
        w.tare_done = true;
        w.screen_requests().refresh(screen_id::admin_actions);
    });
}

void run_context::hand_over(calibration_result result) const {
    app_workspace& w = *ws;
    w.run_on_gui_thread([&w, result] {
        // The result is only offered here; hx711_apply_calibration saves and installs it. Clearing
        // tare_done means the tare this calibration started from no longer shows as done.
        w.calib_ref_unit = result.unit;
        w.new_offset = result.offset;
        w.new_ref_unit = result.unit;
        w.calibration_done = true;
        w.tare_done = false;
        w.screen_requests().refresh(screen_id::admin_actions);
    });
}

void run_context::hand_over(timing_result result) const {
    app_workspace& w = *ws;
    w.run_on_gui_thread([&w, result = std::move(result)] {
        // Each line of the chosen table is copied from result.lines by index, so the table may
        // hold at most the ten lines a result carries; the font goes back to the default
        // timing_line font.
        auto& shown = result.which == timing_result::table::samples ? *w.test_samples_results : *w.test_time_results;
        for (std::size_t k = 0; k < shown.size(); ++k) {
            shown[k].value = result.lines[k].value;
            shown[k].text = result.lines[k].text;
            shown[k].font = app_workspace::timing_line{}.font;
        }
        w.screen_requests().refresh(screen_id::admin_actions);
    });
}

// Kind none, so the constructor copies no session identity; the form values and store are copied
// as for any operation.
run_context outbox_context(app_workspace& ws) { return run_context(ws, operation_kind::none); }

// ---- the entry functions: the screens' requests, checked against the workspace

namespace {

// Waits a moment for the previous operation's thread, which ends right after
// it cleared the run flags; false when it is still running.
bool previous_run_ended(app_workspace& ws) {
    // Half a second at most, so a refused request does not hold the GUI thread long.
    constexpr std::chrono::milliseconds bound{500};
    if (ws.measuring_thread.wait_for(bound)) return true;
    measuring_log.error("hx711_measurement: the previous measuring run has not ended.");
    return false;
}

// Copies the form into a context, sets the run flags and starts `worker` on
// the measuring thread with its own copy of the context.
void start(app_workspace& ws, operation_kind kind, std::function<void(const run_context&)> worker) {
    // The context is built before the flags are set, and the lambda captures it by value, so the
    // worker owns a copy that outlives this call.
    const run_context ctx(ws, kind);
    run_lifecycle(ctx).begin();
    ws.measuring_thread.start([ctx, worker = std::move(worker)] { worker(ctx); });
}

// Both ranges are inclusive.
constexpr int samples_min = 50, samples_max = 5000;
constexpr int seconds_min = 1, seconds_max = 60;

// Both fields go back to their minimums (50 samples, 1 second), even the one that was valid.
void reset_inputs(app_workspace& ws) {
    ws.samples_in = samples_min;
    ws.timeout_in = seconds_min;
}

// The checks tare and calibration make before they start; 0 when they may.
int calibration_refusal(app_workspace& ws) {
    // Checks run in this order, codes 2, 3, then 1; the wait for the previous thread happens only
    // once the inputs passed.
    if (ws.ref_mass_in < 1) {
        show_error(ws, "ERR_S6_INPUT", "ERR_S6_REF_MASS_ERR");
        return 2;
    }
    if (ws.calib_samples_in < calibration_samples_min || ws.calib_samples_in > calibration_samples_max) {
        show_error(ws, "ERR_S6_INPUT", "ERR_S6_SAMPLES_ERR");
        return 3;
    }
    if (!ws.hx711_controller || !previous_run_ended(ws)) {
        show_error(ws, "ERR_HX_ERROR", "ERR_HX_NOT_INIT_DESC");
        return 1;
    }
    return 0;
}

// The checks both timing tests make before they start; 0 when they may.
int timing_refusal(app_workspace& ws) {
    // Here the scale comes first (code 5), then the login (code 1).
    if (!ws.hx711_controller || !previous_run_ended(ws)) {
        show_error(ws, "ERR_HX_ERROR", "ERR_HX_NOT_INIT_DESC");
        return 5;
    }
    if (!ws.has_user()) {
        show_error(ws, "ERR_NO_USER_LOGIN", "ERR_NO_USER_LOGIN_DESC");
        return 1;
    }
    return 0;
}

}  // namespace

int hx711_measure(app_workspace& ws) {
    auto fail = [&ws](const char* title_key, const char* description_key, int code) {
        show_error(ws, title_key, description_key);
        return code;
    };
    // Codes: 5 no scale or busy, 1 no user, 2 bad input, 3 unknown mode. Mode 0 checks only the
    // sample count, mode 1 only the seconds: mode 0 with 40 samples gives code 2 and resets the
    // inputs to 50 and 1.
    if (!ws.hx711_controller || !previous_run_ended(ws)) return fail("ERR_HX_ERROR", "ERR_HX_NOT_INIT_DESC", 5);
    if (!ws.has_user()) return fail("ERR_NO_USER_LOGIN", "ERR_NO_USER_LOGIN_DESC", 1);
    const int mode = ws.measuring_mode;
    if (mode == 0 && (ws.samples_in < samples_min || ws.samples_in > samples_max)) {
        measuring_log.error("samples_in: {0}", ws.samples_in);
        reset_inputs(ws);
        return fail("ERR_S2_INPUT", "ERR_S2_SAMPLES_IN_ERR", 2);
    }
    if (mode == 1 && (ws.timeout_in < seconds_min || ws.timeout_in > seconds_max)) {
        measuring_log.error("timeout_in: {0}", ws.timeout_in);
        reset_inputs(ws);
        return fail("ERR_S2_INPUT", "ERR_S2_TIMEOUT_IN_ERR", 2);
    }
    // Reached only when neither range check fired, which covers every mode other than 0 and 1.
    if (mode != 0 && mode != 1) return fail("ERR_S2_UNKNOWN", "ERR_S2_UNKNOWN_DESC", 3);
    start(ws, operation_kind::single_run, threaded_values_read);
    return 0;
}

int hx711_continuous_measure(app_workspace& ws, int samples_per_part) {
    // Codes differ from hx711_measure here: 1 for the scale, 2 for the login; samples_per_part is
    // passed on unchecked.
    if (!ws.hx711_controller || !previous_run_ended(ws)) {
        show_error(ws, "ERR_HX_ERROR", "ERR_HX_NOT_INIT_DESC");
        return 1;
    }
    if (!ws.has_user()) {
        show_error(ws, "ERR_NO_USER_LOGIN", "ERR_NO_USER_LOGIN_DESC");
        return 2;
    }
    start(ws, operation_kind::continuous_run,
          [samples_per_part](const run_context& ctx) { threaded_continuous_read(ctx, samples_per_part); });
    return 0;
}

int hx711_tare(app_workspace& ws) {
    if (const int refused = calibration_refusal(ws)) return refused;
    // Cleared before the thread starts, so the admin screen no longer offers results from before
    // this tare.
    ws.tare_done = false;
    ws.calibration_done = false;
    // A result measured against the previous tare is no longer offered.
    ws.calib_ref_unit = {};
    ws.new_ref_unit = {};
    ws.new_offset = 0;
    start(ws, operation_kind::tare, threaded_tare);
    return 0;
}

int hx711_calibrate(app_workspace& ws) {
    if (const int refused = calibration_refusal(ws)) return refused;
    // The number is used as entered; the unit only labels it.
    ws.ref_mass_label =
        std::to_string(ws.ref_mass_in) + " " + get_localized_text(ws.ref_mass_unit == 1 ? "GT_KG_UNIT" : "GT_G_UNIT");
    start(ws, operation_kind::calibration, threaded_calibration);
    return 0;
}

calibration_applied hx711_apply_calibration(app_workspace& ws) {
    custom_hx711* scale = ws.hx711_controller.get();
    if (!scale) return calibration_applied::no_scale;
    // A zero reference unit, as a tare leaves it, is never written to the file or the scale.
    if (ws.new_ref_unit.thousandths == 0) return calibration_applied::refused;
    // Saved first: the scale weighs with what the next start reads, or with
    // the old calibration when that cannot be saved.
    switch (config_loader::save_calibration(ws.config->optional_config_path.c_str(), ws.new_offset,
                                            ws.new_ref_unit.whole(), ws.new_ref_unit.thousandths_left())) {
        case 0:
            break;
        case 1:
            return calibration_applied::no_file;
        case 3:
            return calibration_applied::file_lacks_key;
        default:
            return calibration_applied::not_saved;
    }
    // Installed only after the file took it, so the running scale never differs from what the next
    // start reads.
    install_calibration(*scale, ws.new_ref_unit, ws.new_offset);
    ws.scale_calibrated = true;
    ws.calibration_done = false;  // in use now: no longer offered
    return calibration_applied::saved;
}

int test_hx_samples(app_workspace& ws, int base_samples) {
    if (const int refused = timing_refusal(ws)) return refused;
    // base_samples is captured by value and passed on unchecked; refusal codes come from
    // timing_refusal.
    start(ws, operation_kind::timing_test,
          [base_samples](const run_context& ctx) { threaded_count_test(ctx, base_samples); });
    return 0;
}

int test_hx_timeout(app_workspace& ws, int base_seconds) {
    if (const int refused = timing_refusal(ws)) return refused;
    // Same as test_hx_samples, with base_seconds handed to the time test.
    start(ws, operation_kind::timing_test,
          [base_seconds](const run_context& ctx) { threaded_time_test(ctx, base_seconds); });
    return 0;
}
