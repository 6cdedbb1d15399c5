#include "measuring/operations/calibration.h"

#include <hx711/Options.h>

#include <cmath>
#include <cstddef>
#include <exception>
#include <optional>

#include "measuring/operations/measuring_log.h"
#include "measuring/operations/run_context.h"
#include "measuring/operations/run_lifecycle.h"
#include "measuring/scale/custom_hx711.h"
#include "measuring/scale/reference_unit.h"

namespace {

enum class step { tare, calibration };

const char* name_of(step which) { return which == step::tare ? "taring" : "calibration"; }

// The controller's raw median of `samples` values: its reference unit and
// offset are set aside for the reading (1 and 0) and put back afterwards,
// whatever happened. Empty when anything failed (after one error line) or when
// the stop key came first or cut the reading short: fewer samples than asked
// for make no result.
std::optional<double> raw_median(const run_context& ctx, int samples, step which) {
    custom_hx711& scale = ctx.scale();
    const auto stopped_after = [&](std::size_t taken) {
        measuring_log.info("HX711 {0} stopped after {1} of {2} samples; nothing changed.", name_of(which), taken,
                           samples);
        return std::nullopt;
    };
    // A stop before the reading begins would be lost once the scale watches again.
    if (ctx.stop_requested()) return stopped_after(0);
    const HX711::Value ref_unit = scale.getReferenceUnit();
    const HX711::Value offset = scale.getOffset();
    try {
        scale.setReferenceUnit(1);
    } catch (const std::exception&) {
        measuring_log.error(which == step::tare ? "Caught exception while taring HX711"
                                                : "Caught exception while preparing for HX711 calibration");
        return std::nullopt;
    }
    std::optional<double> reading;
    bool failed = false;
    try {
        scale.setOffset(0);
        reading = scale.read(HX711::Options(static_cast<std::size_t>(samples), HX711::ReadType::Median));
    } catch (const std::exception& e) {
        failed = true;
        // A stop before the first sample ends the reading with "no samples obtained".
        if (!ctx.stop_requested())
            measuring_log.error("Caught exception while reading HX711 for {0}: {1}", name_of(which), e.what());
    } catch (...) {
        failed = true;
        measuring_log.error("Caught exception while reading HX711 for {0}: unknown exception", name_of(which));
    }
    scale.setOffset(offset);
    try {
        scale.setReferenceUnit(ref_unit);
    } catch (const std::exception&) {
        measuring_log.error("Caught exception while cleaning after HX711 calibration");
        return std::nullopt;
    }
    const std::size_t taken = reading ? scale.progress_count() : 0;
    if (taken < static_cast<std::size_t>(samples) && (reading || (failed && ctx.stop_requested())))
        return stopped_after(taken);
    if (reading && scale.saturated_count() > 0) {
        measuring_log.error("HX711 {0}: {1} of {2} samples at the limit of the scale's range; nothing changed.",
                            name_of(which), scale.saturated_count(), taken);
        ctx.show_error("ERR_HX_OUT_OF_RANGE", "ERR_HX_OUT_OF_RANGE_DESC");
        return std::nullopt;
    }
    return reading;
}

}  // namespace

void threaded_tare(const run_context& ctx) {
    const run_lifecycle life(ctx);
    measuring_log.info("Starting taring");
    if (const std::optional<double> reading = raw_median(ctx, ctx.form().calib_samples, step::tare)) {
        measuring_log.info("Successfully finished calibrating");
        ctx.hand_over(tare_result{static_cast<HX711::Value>(*reading)});  // toward zero
    }
    life.end();
}

void threaded_calibration(const run_context& ctx) {
    const run_lifecycle life(ctx);
    measuring_log.info("Starting calibration");
    if (const std::optional<double> reading = raw_median(ctx, ctx.form().calib_samples, step::calibration)) {
        const HX711::Value tare = ctx.form().tare_value;
        measuring_log.info("Successfully finished calibrating");
        ctx.hand_over(calibration_result{calibrated_reference_unit(*reading, tare, ctx.form().ref_mass), tare});
    }
    life.end();
}

reference_unit calibrated_reference_unit(double reading, HX711::Value tare, int mass) {
    const long long thousandths =
        std::llround((reading - static_cast<double>(tare)) * 1000.0 / static_cast<double>(mass));
    return {thousandths == 0 ? 1000 : thousandths};
}
