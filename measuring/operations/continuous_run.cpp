#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "app/records/measurement.h"
#include "measuring/operations/measuring_log.h"
#include "measuring/operations/measuring_runs.h"
#include "measuring/operations/run_context.h"
#include "measuring/operations/run_lifecycle.h"
#include "measuring/operations/sampler.h"
#include "measuring/operations/weight_check.h"
#include "measuring/scale/custom_hx711.h"

namespace {

// The run ends when either count of consecutive failures passes this.
constexpr int failure_limit = 5;

// One run's parts and failures.
class continuous_run {
public:
    continuous_run(const run_context& ctx_, int samples_per_part_)
        : ctx(ctx_), life(ctx_), who(ctx_.who()), samples_per_part(samples_per_part_) {}

    void run() {
        try {
            loop();
        } catch (const std::exception& e) {
            life.fail(e.what());
        } catch (...) {
            life.fail("unknown exception");
        }
        // The collection runs on between parts until told otherwise.
        ctx.scale().stop_reading();
        finish();
        life.end();
    }

private:
    void loop() {
        // The end instant of the previous part while its collection runs on.
        std::optional<std::int64_t> continue_from;
        while (ctx.continuing() && !ctx.stop_requested()) {
            if (failed_measures > failure_limit || failed_inserts > failure_limit) {
                measuring_log.error(
                    "countinous measuring failed. Reason is because of consecutivemeasuring or insert failures. "
                    "Failed measures: {0} (limit: {1}), failed inserts: {2} (limit: {3})",
                    failed_measures, failure_limit, failed_inserts, failure_limit);
                return;
            }
            // `current` stays the last part that had samples: a stop landing
            // between two parts must not leave an empty record as the run's result.
            sampling part = hx711_values_part(ctx, samples_per_part, continue_from);
            if (part.values.empty()) {
                if (ctx.stop_requested()) return;
                // Cut short without a stop: the next part starts the collection afresh.
                ++failed_measures;
                continue_from.reset();
                continue;
            }
            continue_from = part.end_ns;
            if (!store_part(part)) return;
        }
    }

    // Stores one part; false when the part weighed nothing to store, which ends the run.
    bool store_part(sampling& part) {
        run_span span = part.span();
        std::vector<double> grams = ctx.grams(part.values);
        const weight_verdict verdict = judge_weight(ctx.scale().saturated_count(), grams, ctx.form().least_grams);
        if (verdict != weight_verdict::weight) {
            // An empty scale after weighed parts is a person who stepped off: the
            // run ends as with the stop key. Before any part it weighed nothing.
            if (verdict == weight_verdict::out_of_range || part_counter == 1) show_refusal(ctx, verdict);
            return false;
        }
        current = make_run_record(who, grams, span);
        current->measurement_part = static_cast<std::uint32_t>(part_counter++);

        const auto started = std::chrono::steady_clock::now();
        const store_outcome outcome = ctx.store().store(*current);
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
            show_unstored_error(ctx, store_outcome::lost);
        else if (kept_parts > 0)
            show_unstored_error(ctx, store_outcome::kept);
        const int stored = part_counter - 1 - total_failed_inserts;
        if (stored >= 1) {
            ctx.hand_over(ctx.store().stored_results(who, std::move(current)));
        } else if (kept_parts > 0) {
            ctx.hand_over(unstored_results(who, std::move(current)));
        }
    }

    const run_context& ctx;
    const run_lifecycle life;
    run_identity who;
    const int samples_per_part;
    int part_counter = 1;
    int failed_measures = 0;
    int failed_inserts = 0;
    int total_failed_inserts = 0;
    int kept_parts = 0;
    int lost_parts = 0;
    std::unique_ptr<measurement> current;
};

}  // namespace

void threaded_continuous_read(const run_context& ctx, int samples_per_part) {
    continuous_run(ctx, samples_per_part).run();
}
