#pragma once

class app_workspace;
class run_context;

// Two diagnostics of the scale at its configured rate, started from screen 5.
// Each checks what it needs (raising the error screen when something is
// missing), sets hx_measuring and test_running, asks for screen 6 anew and
// starts its worker, which makes ten sampling calls, logs every result line at
// warning level and hands the ten lines over to the GUI thread before it
// clears the two flags. The stop key ends a test: the call it cuts short shows
// what it got, the calls not made are marked "SCREEN_6_NOT_MEASURED", and only
// calls of their full size count towards the best and worst of the first five.
// 0 started, 1 no user, 5 no scale controller.

// Times five calls of `base_samples` samples, then calls of 1 to 5 times as many:
// test_samples_results, milliseconds per call.
int test_hx_samples(app_workspace& ws, int base_samples = 160);
// Counts the samples of five calls of `base_seconds`, then of calls 1 to 5
// times as long: test_time_results, samples per call.
int test_hx_timeout(app_workspace& ws, int base_seconds = 2);

// The workers, on the measuring thread.
void threaded_count_test(const run_context& ctx, int base_samples);
void threaded_time_test(const run_context& ctx, int base_seconds);
