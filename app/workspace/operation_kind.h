#pragma once

// The scale operation that holds the measuring thread; the screens tell a
// running tare from a running calibration or timing test by it.
enum class operation_kind { none, single_run, continuous_run, tare, calibration, timing_test };
