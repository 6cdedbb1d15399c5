#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

class app_workspace;
class measurement;
class user_workspace;

// The steps a run takes with what it measured, shared by the single and the
// continuous run. They run on the run's worker thread; whatever the screens
// draw from (the last measurement, the measured person's count and headers)
// is handed to the GUI thread and changed there, before the next frame.

// Who a run measures, taken from the session when the run starts. The number
// is not known then: the database gives it when the run's first record is
// stored (see store_record), and a continuous run's later parts carry it.
// The run key ties a continuous run's parts together while they wait in the
// outbox without a number.
struct run_identity {
    std::uint32_t measurer_id = 0;
    std::uint32_t measuree_id = 0;
    std::uint32_t measurement_number = 0;  // 0 until the database gave one
    std::array<std::uint8_t, 16> run_key{};
};
run_identity identity_of(const user_workspace& session);

// The calendar times and length (microseconds) of the last sampling call.
struct run_span {
    tm start{};
    tm end{};
    unsigned long length_us = 0;
};
run_span last_sampling_span(const app_workspace& ws);

// A record of `grams` sampled over `span`, for `who`, with its statistics.
std::unique_ptr<measurement> make_run_record(const run_identity& who, std::vector<double>& grams, run_span& span);

// Where a run's record went.
enum class store_outcome {
    stored,  // in the database
    kept,    // in the outbox, for the retry to store
    lost,    // neither (both failures logged)
};

// Writes `record` to the outbox first, then stores it in the database (which
// gives it its number, written into `record`, when it has none yet) and takes
// it off the outbox. When older records still wait there, it stays behind
// them for the retry, which stores them in the order they were taken; when
// the database does not take it, it stays for the retry too. When the outbox
// cannot take it (or there is none) the database is still tried: keeping the
// weight comes before keeping the order.
store_outcome store_record(app_workspace& ws, measurement& record);

// Shows the error screen with the texts of two dictionary keys; safe from a worker.
void show_run_error(app_workspace& ws, const char* title_key, const char* description_key);

// The end of a run that stored at least one record (the database raised the
// person's count with it): reloads the headers of the person `who` measures,
// looks up the two names of `record` for its display strings, then hands
// `record` over as the session's last measurement, with the count and the
// headers, and asks for screen 3 anew. Each failing step logs its line; the
// rest proceeds.
void finish_stored_run(app_workspace& ws, const run_identity& who, std::unique_ptr<measurement> record);

// Hands over a record the database has not taken, marked unstored, as the
// session's last measurement, so the person still sees what was weighed. Its
// number shows once the retry has stored it.
void hand_over_unstored(app_workspace& ws, const run_identity& who, std::unique_ptr<measurement> record);

// Shows the error screen for a record that did not reach the database: kept in
// the outbox, or lost.
void show_unstored_error(app_workspace& ws, store_outcome outcome);

// An exception ended the run: logs it, stops the scale and shows the scale error.
void fail_run(app_workspace& ws, const char* what);

// Waits a moment for the previous run's thread, which ends right after it
// cleared the run flags; false when it is still running.
bool previous_run_ended(app_workspace& ws);

// Sets the run flags for a run starting (continuous or not), forgets the
// previous run's live view and raises the refresh flag.
void begin_run(app_workspace& ws, bool continuous);

// Clears the run flags, forgets the live view, raises the refresh flag and
// asks for screen 2 anew: the last step of every run, however it ends.
void end_run(app_workspace& ws);
