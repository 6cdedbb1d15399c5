#pragma once

class app_workspace;

// What the station knows of its scale from start-up on, for the status bar
// and the control channel.
enum class scale_health {
    ok,
    absent,        // no scale controller: the chip did not start
    uncalibrated,  // weighing with built-in values: no calibration file was read
};

scale_health scale_health_of(const app_workspace& ws);
// "ok", "absent" or "uncalibrated".
const char* scale_health_name(scale_health health);
// The dictionary key of the status bar's warning; nullptr for ok.
const char* scale_health_warning_key(scale_health health);
