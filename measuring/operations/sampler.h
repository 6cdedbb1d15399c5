#pragma once
#include <hx711/Value.h>

#include <vector>

class app_workspace;

// One sampling call of a run on the workspace's scale controller, followed by
// a watchdog that publishes the live view. Each records the wall-clock instants
// just before and after sampling in measuring_start_time and measuring_end_time.
// A stop requested before the call begins (hx_stop_requested) yields no values;
// one requested while it samples makes it return what it has.

// Until `samples` values arrived.
std::vector<HX711::Value> hx711_values_samples(app_workspace& ws, int samples);
// Until `seconds` have passed.
std::vector<HX711::Value> hx711_values_timeout(app_workspace& ws, int seconds);
// One part of a continuous run: `samples` values, the first part starting the
// collection, a continuing part taking up where the previous one ended (so it
// starts at the previous end instant, and no conversion between parts is lost).
// The collection runs on after each part until the controller's stop_reading().
std::vector<HX711::Value> hx711_values_part(app_workspace& ws, int samples, bool continuing);
