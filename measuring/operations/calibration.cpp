#include "measuring/operations/calibration.h"

#include <hx711/Options.h>

#include <cmath>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>

#include "app/dictionary/dictionary.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/config_loader.h"
#include "measuring/operations/measuring_log.h"
#include "measuring/operations/run_storage.h"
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
std::optional<double> raw_median(app_workspace& ws, int samples, step which) {
    custom_hx711& scale = *ws.hx711_controller;
    const auto stopped_after = [&](std::size_t taken) {
        measuring_log.info("HX711 {0} stopped after {1} of {2} samples; nothing changed.", name_of(which), taken,
                           samples);
        return std::nullopt;
    };
    // A stop before the reading begins would be lost once the scale watches again.
    if (ws.hx_stop_requested) return stopped_after(0);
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
        if (!ws.hx_stop_requested)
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
    if (taken < static_cast<std::size_t>(samples) && (reading || (failed && ws.hx_stop_requested)))
        return stopped_after(taken);
    if (reading && scale.saturated_count() > 0) {
        measuring_log.error("HX711 {0}: {1} of {2} samples at the limit of the scale's range; nothing changed.",
                            name_of(which), scale.saturated_count(), taken);
        show_run_error(ws, "ERR_HX_OUT_OF_RANGE", "ERR_HX_OUT_OF_RANGE_DESC");
        return std::nullopt;
    }
    return reading;
}

void threaded_tare(app_workspace& ws, int samples) {
    measuring_log.info("Starting taring");
    if (const std::optional<double> reading = raw_median(ws, samples, step::tare)) {
        ws.tare_value = static_cast<HX711::Value>(*reading);  // toward zero
        measuring_log.info("Successfully finished calibrating");
        ws.tare_done = true;
    }
    end_run(ws);
}

void threaded_calibration(app_workspace& ws, int samples, int mass) {
    measuring_log.info("Starting calibration");
    if (const std::optional<double> reading = raw_median(ws, samples, step::calibration)) {
        ws.calib_ref_unit = calibrated_reference_unit(*reading, ws.tare_value, mass);
        ws.new_offset = ws.tare_value;
        ws.new_ref_unit = ws.calib_ref_unit;
        measuring_log.info("Successfully finished calibrating");
        ws.calibration_done = true;
        ws.tare_done = false;
    }
    end_run(ws);
}

// The checks both steps make before they start; 0 when they may.
int refusal(app_workspace& ws) {
    if (ws.ref_mass_in < 1) {
        show_run_error(ws, "ERR_S6_INPUT", "ERR_S6_REF_MASS_ERR");
        return 2;
    }
    if (ws.calib_samples_in < calibration_samples_min || ws.calib_samples_in > calibration_samples_max) {
        show_run_error(ws, "ERR_S6_INPUT", "ERR_S6_SAMPLES_ERR");
        return 3;
    }
    if (!ws.hx711_controller || !previous_run_ended(ws)) {
        show_run_error(ws, "ERR_HX_ERROR", "ERR_HX_NOT_INIT_DESC");
        return 1;
    }
    return 0;
}

}  // namespace

int hx711_tare(app_workspace& ws) {
    if (const int refused = refusal(ws)) return refused;
    // Cleared here, not by the worker: the running screen tells tare from
    // calibration by this flag from its first frame on.
    ws.tare_done = false;
    ws.calibration_done = false;
    // A result measured against the previous tare is no longer offered.
    ws.calib_ref_unit = {};
    ws.new_ref_unit = {};
    ws.new_offset = 0;
    begin_run(ws, false);
    const int samples = ws.calib_samples_in;
    ws.measuring_thread.start([&ws, samples] { threaded_tare(ws, samples); });
    return 0;
}

int hx711_calibrate(app_workspace& ws) {
    if (const int refused = refusal(ws)) return refused;
    // The number is used as entered; the unit only labels it.
    ws.ref_mass_label =
        std::to_string(ws.ref_mass_in) + " " + get_localized_text(ws.ref_mass_unit == 1 ? "GT_KG_UNIT" : "GT_G_UNIT");
    begin_run(ws, false);
    const int samples = ws.calib_samples_in, mass = ws.ref_mass_in;
    ws.measuring_thread.start([&ws, samples, mass] { threaded_calibration(ws, samples, mass); });
    return 0;
}

reference_unit calibrated_reference_unit(double reading, HX711::Value tare, int mass) {
    const long long thousandths =
        std::llround((reading - static_cast<double>(tare)) * 1000.0 / static_cast<double>(mass));
    return {thousandths == 0 ? 1000 : thousandths};
}

calibration_applied hx711_apply_calibration(app_workspace& ws) {
    custom_hx711* scale = ws.hx711_controller.get();
    if (!scale) return calibration_applied::no_scale;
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
    install_calibration(*scale, ws.new_ref_unit, ws.new_offset);
    ws.scale_calibrated = true;
    ws.calibration_done = false;  // in use now: no longer offered
    return calibration_applied::saved;
}
