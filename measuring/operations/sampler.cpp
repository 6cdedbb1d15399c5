#include "measuring/operations/sampler.h"

#include <chrono>
#include <cstdint>

#include "app/workspace/app_workspace.h"
#include "measuring/operations/measuring_log.h"
#include "measuring/operations/measuring_watchdog.h"
#include "measuring/scale/custom_hx711.h"

namespace {

std::int64_t wall_clock_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Runs `sample(scale)` between the two recorded instants. The watchdog follows
// the call through the controller's published progress.
template <typename Sample>
std::vector<HX711::Value> watched_sampling(app_workspace& ws, bool start_at_previous_end, Sample sample) {
    if (ws.hx_stop_requested) return {};
    custom_hx711& scale = *ws.hx711_controller;
    std::vector<HX711::Value> values;
    {
        measuring_watchdog watchdog(ws, scale);
        measuring_log.debug("STARTING measuring");
        ws.measuring_start_time = start_at_previous_end ? ws.measuring_end_time.load() : wall_clock_now_ns();
        values = sample(scale);
        ws.measuring_end_time = wall_clock_now_ns();
    }
    measuring_log.debug("ENDING measuring");
    return values;
}

}  // namespace

std::vector<HX711::Value> hx711_values_samples(app_workspace& ws, int samples) {
    if (!ws.hx_continuous) measuring_log.info("Starting HX711 measuring for {0} samples.", samples);
    return watched_sampling(ws, false, [samples](custom_hx711& scale) {
        return scale.getValues(static_cast<std::size_t>(samples), nullptr);
    });
}

std::vector<HX711::Value> hx711_values_timeout(app_workspace& ws, int seconds) {
    measuring_log.info("Starting HX711 measuring for {0} seconds.", seconds);
    return watched_sampling(ws, false, [seconds](custom_hx711& scale) {
        return scale.getValues(std::chrono::nanoseconds(std::chrono::seconds(seconds)), nullptr);
    });
}

std::vector<HX711::Value> hx711_values_part(app_workspace& ws, int samples, bool continuing) {
    if (!ws.hx_continuous) measuring_log.info("Starting HX711 measuring for {0} samples.", samples);
    return watched_sampling(ws, continuing, [samples, continuing](custom_hx711& scale) {
        return scale.getSeriesValues(static_cast<std::size_t>(samples), nullptr, continuing);
    });
}
