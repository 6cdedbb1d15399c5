#include <chrono>
#include <exception>
#include <memory>
#include <vector>

#include "app/records/measurement.h"
#include "app/workspace/app_workspace.h"
#include "db/db_driver.h"
#include "measuring/operations/measuring_log.h"
#include "measuring/operations/measuring_runs.h"
#include "measuring/operations/run_storage.h"
#include "measuring/operations/sampler.h"
#include "measuring/operations/weight_check.h"
#include "measuring/scale/custom_hx711.h"

namespace {

// The run ends when either count of consecutive failures passes this.
constexpr int failure_limit = 5;

// One run's parts and failures.
class continuous_run {
public:
    continuous_run(app_workspace& ws_, run_identity who_, int samples_per_part_, int least_grams_)
        : ws(ws_), who(who_), samples_per_part(samples_per_part_), least_grams(least_grams_) {}

    void run() {
        try {
            loop();
        } catch (const std::exception& e) {
            fail_run(ws, e.what());
        } catch (...) {
            fail_run(ws, "unknown exception");
        }
        // The collection runs on between parts until told otherwise.
        ws.hx711_controller->stop_reading();
        finish();
        end_run(ws);
    }

private:
    void loop() {
        bool continuing = false;  // the collection of the previous part runs on
        while (ws.hx_continuous && !ws.hx_stop_requested) {
            if (failed_measures > failure_limit || failed_inserts > failure_limit) {
                measuring_log.error(
                    "countinous measuring failed. Reason is because of consecutivemeasuring or insert failures. "
                    "Failed measures: {0} (limit: {1}), failed inserts: {2} (limit: {3})",
                    failed_measures, failure_limit, failed_inserts, failure_limit);
                return;
            }
            // `current` stays the last part that had samples: a stop landing
            // between two parts must not leave an empty record as the run's result.
            std::vector<HX711::Value> values = hx711_values_part(ws, samples_per_part, continuing);
            if (values.empty()) {
                if (ws.hx_stop_requested) return;
                // Cut short without a stop: the next part starts the collection afresh.
                ++failed_measures;
                continuing = false;
                continue;
            }
            continuing = true;
            if (!store_part(values)) return;
        }
    }

    // Stores one part; false when the part weighed nothing to store, which ends the run.
    bool store_part(std::vector<HX711::Value>& values) {
        run_span span = last_sampling_span(ws);
        std::vector<double> grams = ws.normalize_raw_values(values);
        const weight_verdict verdict = judge_weight(ws.hx711_controller->saturated_count(), grams, least_grams);
        if (verdict != weight_verdict::weight) {
            // An empty scale after weighed parts is a person who stepped off: the
            // run ends as with the stop key. Before any part it weighed nothing.
            if (verdict == weight_verdict::out_of_range || part_counter == 1) show_refusal(ws, verdict);
            return false;
        }
        current = make_run_record(who, grams, span);
        current->measurement_part = static_cast<std::uint32_t>(part_counter++);

        const auto started = std::chrono::steady_clock::now();
        const store_outcome outcome = store_record(ws, *current);
        const auto took = std::chrono::steady_clock::now() - started;
        measuring_log.debug("hx711_continuous_measurement: inserting measurement to DB took {0}ms ({1} us)",
                            std::chrono::duration_cast<std::chrono::milliseconds>(took).count(),
                            std::chrono::duration_cast<std::chrono::microseconds>(took).count());
        // The first stored part's number is the run's: the later parts carry it.
        if (outcome == store_outcome::stored) who.measurement_number = current->measurement_number;
        // A part kept in the outbox still counts as a failed insert: a run
        // whose database stays away ends as it always did, with its parts kept.
        if (outcome != store_outcome::stored) {
            measuring_log.error("hx711_continuous_measurement: failed to insert measurement to DB.");
            ++failed_inserts;
            ++total_failed_inserts;
            current->unstored = true;
            if (outcome == store_outcome::kept) ++kept_parts;
            if (outcome == store_outcome::lost) ++lost_parts;
        } else {
            failed_inserts = 0;
        }
        failed_measures = 0;
        return true;
    }

    void finish() {
        if (!current) return;
        // One screen for the run, not one per part: the parts the outbox keeps
        // are stored later, a lost one never.
        if (lost_parts > 0)
            show_unstored_error(ws, store_outcome::lost);
        else if (kept_parts > 0)
            show_unstored_error(ws, store_outcome::kept);
        const int stored = part_counter - 1 - total_failed_inserts;
        if (stored >= 1) {
            finish_stored_run(ws, who, std::move(current));
        } else if (kept_parts > 0) {
            hand_over_unstored(ws, who, std::move(current));
        }
    }

    app_workspace& ws;
    run_identity who;
    const int samples_per_part;
    const int least_grams;
    int part_counter = 1;
    int failed_measures = 0;
    int failed_inserts = 0;
    int total_failed_inserts = 0;
    int kept_parts = 0;
    int lost_parts = 0;
    std::unique_ptr<measurement> current;
};

}  // namespace

int hx711_continuous_measure(app_workspace& ws, int samples_per_part) {
    if (!ws.hx711_controller || !previous_run_ended(ws)) {
        show_run_error(ws, "ERR_HX_ERROR", "ERR_HX_NOT_INIT_DESC");
        return 1;
    }
    if (!ws.has_user()) {
        show_run_error(ws, "ERR_NO_USER_LOGIN", "ERR_NO_USER_LOGIN_DESC");
        return 2;
    }
    const run_identity who = identity_of(*ws.get_userspace());
    begin_run(ws, true);
    const int least_grams = ws.config->min_weight_grams;
    ws.measuring_thread.start(
        [&ws, who, samples_per_part, least_grams] { continuous_run(ws, who, samples_per_part, least_grams).run(); });
    return 0;
}
