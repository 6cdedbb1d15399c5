/*
 * Builds the scale controller from the configuration, on real GPIO lines or, when the chip name is
 * "sim", on a simulated chip fed from the sim settings. It converts raw samples to grams through
 * that controller and reports the scale's health as a log name and a warning text key.
 * init_hx711_controller replaces hx711_controller only after the new controller is fully built.
 * scale_health_of reads both that pointer and the scale_calibrated flag.
 */
#include <hx711/GpioException.h>
#include <hx711/GpiodLines.h>

#include <memory>

#include "app/workspace/app_workspace.h"
#include "app/workspace/scale_health.h"
#include "app/workspace/workspace_log.h"
#include "measuring/scale/custom_hx711.h"
#include "measuring/scale/reference_unit.h"
#include "sim/hx711/sim_hx711_registry.h"

namespace {

constexpr const char* k_sim_chip = "sim";

// Any other rate, such as 40, maps to HX711::Rate::OTHER.
HX711::Rate rate_code(int per_second) {
    if (per_second == 80) return HX711::Rate::HZ_80;
    if (per_second == 10) return HX711::Rate::HZ_10;
    return HX711::Rate::OTHER;
}

std::unique_ptr<HX711::GpioLines> open_lines(const main_config& conf) {
    if (conf.gpiochip != k_sim_chip) return HX711::openGpiodLines(conf.gpiochip, conf.data_pin, conf.clock_pin);
    sim_hx711_settings s;
    // The simulator takes only 10 or 80: a configured rate of 40 simulates 80 samples per second.
    s.rate_hz = conf.rate == 10 ? 10 : 80;
    s.zero_counts = conf.sim.zero_counts;
    s.counts_per_gram = conf.sim.counts_per_gram;
    s.noise_counts = conf.sim.noise_counts;
    s.seed = conf.sim.seed;
    s.load_grams = conf.sim.load_grams;
    return open_sim_hx711(s);
}

}  // namespace

int app_workspace::init_hx711_controller() {
    const main_config& conf = *config;
    const reference_unit unit = reference_unit::of_parts(conf.ref_unit, conf.ref_unit_thousandths);
    // Every calibrated value divides by the reference unit: refuse 0 here,
    // so measuring reports a missing scale instead of storing infinities.
    if (unit.thousandths == 0) {
        app_workspace_log.critical("hx711 initialization failed. Reason: {0}", "reference unit cannot be 0");
        return 1;
    }
    // Construction and calibration run inside the try, so a failure at either step leaves the
    // previous controller installed.
    try {
        auto controller = std::make_unique<custom_hx711>(open_lines(conf), HX711::Value(conf.ref_unit),
                                                         HX711::Value(conf.offset), rate_code(conf.rate));
        install_calibration(*controller, unit, HX711::Value(conf.offset));
        // Assigned only once nothing can throw any more.
        hx711_controller = std::move(controller);
        return 0;
    } catch (const HX711::GpioException& e) {
        app_workspace_log.critical("hx711 initialization failed. Reason: {0}", e.what());
        return 1;
    }
}

std::vector<double> app_workspace::normalize_raw_values(std::vector<HX711::Value>& raw) {
    std::vector<double> grams;
    // With no controller the result is empty, not one entry per raw value.
    if (!hx711_controller) {
        app_workspace_log.error("Cannot normalize raw values: the scale is not initialized.");
        return grams;
    }
    grams.reserve(raw.size());
    for (const HX711::Value v : raw)
        grams.push_back(grams_of(*hx711_controller, static_cast<double>(static_cast<int>(v))));
    return grams;
}

scale_health scale_health_of(const app_workspace& ws) {
    if (!ws.hx711_controller) return scale_health::absent;
    // A missing controller is reported as absent whatever scale_calibrated holds.
    return ws.scale_calibrated ? scale_health::ok : scale_health::uncalibrated;
}

const char* scale_health_name(scale_health health) {
    switch (health) {
        case scale_health::absent:
            return "absent";
        case scale_health::uncalibrated:
            return "uncalibrated";
        case scale_health::ok:
            break;
    }
    // The ok case leaves the switch and ends here.
    return "ok";
}

const char* scale_health_warning_key(scale_health health) {
    switch (health) {
        case scale_health::absent:
            return "GT_SCALE_NOT_CONNECTED";
        case scale_health::uncalibrated:
            return "GT_SCALE_NOT_CALIBRATED";
        case scale_health::ok:
            break;
    }
    // A healthy scale has no warning key, so callers get null.
    return nullptr;
}
