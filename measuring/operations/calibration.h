#pragma once
#include <hx711/Value.h>

#include "measuring/scale/reference_unit.h"

class app_workspace;
class run_context;

// Tare, calibration and apply of the administration screen. Tare and
// calibration read the scale on the workspace's measuring thread with the
// controller's own calibration set aside and put back, so measurements keep
// the old calibration until it is applied. Both check their inputs, raise the
// error screen when something is missing, and otherwise start their worker and
// return at once; the worker hands its result to the GUI thread, which sets
// the step's done flag, and clears hx_measuring. One scale operation at a time.

inline constexpr int calibration_samples_min = 10, calibration_samples_max = 1000;

// The empty scale's raw median becomes tare_value.
// 0 started, 1 no scale (or a scale operation still running), 2 mass below 1, 3 samples out of range.
int hx711_tare(app_workspace& ws);

// The raw median with the reference mass on gives calib_ref_unit, offered as
// new_ref_unit with new_offset = tare_value; ref_mass_label names the mass.
// Codes as hx711_tare.
int hx711_calibrate(app_workspace& ws);

// The workers, on the measuring thread.
void threaded_tare(const run_context& ctx);
void threaded_calibration(const run_context& ctx);

// Raw counts per unit of the entered mass, (reading - tare) / mass, to the
// nearest thousandth (halves away from zero); 0 becomes 1 count, as no
// reference unit may be 0. `mass` >= 1.
reference_unit calibrated_reference_unit(double reading, HX711::Value tare, int mass);

enum class calibration_applied {
    saved,           // the optional file holds the new values and the controller uses them
    not_saved,       // the file could not be rewritten: it and the controller keep the old calibration
    file_lacks_key,  // the file has no "offset" or no "ref_unit" line: not rewritten, nothing changed
    no_file,         // the file exists but cannot be read: nothing written, nothing changed
    refused,         // a reference unit of 0: nothing changed
    no_scale,        // no controller: nothing changed
};

// Saves new_offset and new_ref_unit in the optional file in one rewrite, and
// only once they are saved installs them in the controller: the scale never
// weighs with a calibration that the next start would not read.
calibration_applied hx711_apply_calibration(app_workspace& ws);
