#pragma once

class app_workspace;
class run_context;

// The two measuring runs started from screen 2. Each checks what it needs,
// raises the error screen when something is missing, and otherwise starts the
// run's worker thread with a run_context and returns at once; the worker
// follows and clears the run flags (hx_measuring, hx_continuous,
// hx_stop_requested) when it ends. One run at a time.

// A single run by sample count (measuring_mode 0, samples_in 50..5000) or by
// time (mode 1, timeout_in 1..60 s), stored as one measurement.
// 0 started, 1 no user, 2 bad input (inputs reset), 3 unknown mode, 5 no scale.
int hx711_measure(app_workspace& ws);

// A continuous run: parts of `samples_per_part` samples stored under one
// measurement number until the stop key, or until more than 5 parts in a row
// fail. 0 started, 1 no scale, 2 no user.
inline constexpr int continuous_part_samples = 5000;
int hx711_continuous_measure(app_workspace& ws, int samples_per_part = continuous_part_samples);

// The workers, on the measuring thread: sample, store and hand the result over.
void threaded_values_read(const run_context& ctx);
void threaded_continuous_read(const run_context& ctx, int samples_per_part);
