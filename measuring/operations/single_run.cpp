/*
 * Carries out one measurement on the measuring thread: it samples in the form's mode, converts the
 * values to grams, refuses weights that do not pass the check, and builds the record and stores
 * it. The GUI thread then receives either the stored results or an unstored record, together with
 * an error.
 */
#include <exception>
#include <memory>
#include <vector>

#include "app/records/measurement.h"
#include "measuring/operations/measuring_log.h"
#include "measuring/operations/measuring_runs.h"
#include "measuring/operations/run_context.h"
#include "measuring/operations/run_lifecycle.h"
#include "measuring/operations/sampler.h"
#include "measuring/operations/weight_check.h"
#include "measuring/scale/custom_hx711.h"

void threaded_values_read(const run_context& ctx) {
    const run_lifecycle life(ctx);
    try {
        run_identity who = ctx.who();
        sampling sampled;
        // Mode 0 samples by count and mode 1 by seconds; any other mode leaves sampled empty, so
        // the run ends at the no-values error.
        if (ctx.form().measuring_mode == 0)
            sampled = hx711_values_samples(ctx, ctx.form().samples);
        else if (ctx.form().measuring_mode == 1)
            sampled = hx711_values_timeout(ctx, ctx.form().seconds);
        if (sampled.values.empty()) {
            ctx.show_error("ERR_S2_MEASURING_FAILURE", "ERR_S2_MEASURING_NO_VALS");
            life.end();
            return;
        }
        run_span span = sampled.span();
        std::vector<double> grams = ctx.grams(sampled.values);
        const weight_verdict verdict = judge_weight(ctx.scale().saturated_count(), grams, ctx.form().least_grams);
        if (verdict != weight_verdict::weight) {
            show_refusal(ctx, verdict);
            life.end();
            return;
        }
        std::unique_ptr<measurement> record = make_run_record(who, grams, span);
        record->log_measurement_to_debug();
        const store_outcome outcome = ctx.store().store(*record);
        if (outcome == store_outcome::stored) {
            // The number the database wrote into the record goes into who, so stored_results
            // raises the shown count to it.
            who.measurement_number = record->measurement_number;
            ctx.hand_over(ctx.store().stored_results(who, std::move(record)));
        } else {
            measuring_log.error("hx711_measurement: failet to insert measurement to DB.");
            // Taken but not filed yet: the person must not walk away believing it was.
            show_unstored_error(ctx, outcome);
            // Both kept and lost outcomes reach this point, and the record is handed over marked
            // unstored.
            ctx.hand_over(unstored_results(who, std::move(record)));
        }
    } catch (const std::exception& e) {
        // After failing, control falls through to life.end below.
        life.fail(e.what());
    } catch (...) {
        life.fail("unknown exception");
    }
    life.end();
}
