#include <exception>
#include <memory>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "db/db_driver.h"
#include "measuring/operations/measuring_log.h"
#include "measuring/operations/measuring_runs.h"
#include "measuring/operations/run_storage.h"
#include "measuring/operations/sampler.h"
#include "measuring/operations/weight_check.h"
#include "measuring/scale/custom_hx711.h"

namespace {

constexpr int samples_min = 50, samples_max = 5000;
constexpr int seconds_min = 1, seconds_max = 60;

void reset_inputs(app_workspace& ws) {
    ws.samples_in = samples_min;
    ws.timeout_in = seconds_min;
}

// The worker of one run: samples, stores, and hands the result over.
void threaded_values_read(app_workspace& ws, run_identity who, int mode, int samples, int seconds, int least_grams) {
    try {
        std::vector<HX711::Value> values;
        if (mode == 0)
            values = hx711_values_samples(ws, samples);
        else if (mode == 1)
            values = hx711_values_timeout(ws, seconds);
        if (values.empty()) {
            show_run_error(ws, "ERR_S2_MEASURING_FAILURE", "ERR_S2_MEASURING_NO_VALS");
            end_run(ws);
            return;
        }
        run_span span = last_sampling_span(ws);
        std::vector<double> grams = ws.normalize_raw_values(values);
        const weight_verdict verdict = judge_weight(ws.hx711_controller->saturated_count(), grams, least_grams);
        if (verdict != weight_verdict::weight) {
            show_refusal(ws, verdict);
            end_run(ws);
            return;
        }
        std::unique_ptr<measurement> record = make_run_record(who, grams, span);
        record->log_measurement_to_debug();
        const store_outcome outcome = store_record(ws, *record);
        if (outcome == store_outcome::stored) {
            who.measurement_number = record->measurement_number;
            finish_stored_run(ws, who, std::move(record));
        } else {
            measuring_log.error("hx711_measurement: failet to insert measurement to DB.");
            // Taken but not filed yet: the person must not walk away believing it was.
            show_unstored_error(ws, outcome);
            hand_over_unstored(ws, who, std::move(record));
        }
    } catch (const std::exception& e) {
        fail_run(ws, e.what());
    } catch (...) {
        fail_run(ws, "unknown exception");
    }
    end_run(ws);
}

}  // namespace

int hx711_measure(app_workspace& ws) {
    auto fail = [&ws](const char* title_key, const char* description_key, int code) {
        show_run_error(ws, title_key, description_key);
        return code;
    };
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
    if (mode != 0 && mode != 1) return fail("ERR_S2_UNKNOWN", "ERR_S2_UNKNOWN_DESC", 3);

    const run_identity who = identity_of(*ws.get_userspace());
    begin_run(ws, false);
    const int samples = ws.samples_in, seconds = ws.timeout_in, least_grams = ws.config->min_weight_grams;
    ws.measuring_thread.start([&ws, who, mode, samples, seconds, least_grams] {
        threaded_values_read(ws, who, mode, samples, seconds, least_grams);
    });
    return 0;
}
