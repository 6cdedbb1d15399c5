#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

class db_driver;
class measurement;
class measurement_outbox;
class user_workspace;
class measurement_header;

// What a run does with what it measured: the record built from the samples,
// the store (outbox first, then the database) and the database's answer
// gathered for the GUI thread. Used on the run's worker thread.

// Who a run measures, taken from the session when the run starts. The number
// is not known then: the database gives it when the run's first record is
// stored (see run_store::store), and a continuous run's later parts carry it.
// The run key ties a continuous run's parts together while they wait in the
// outbox without a number.
struct run_identity {
    std::uint32_t measurer_id = 0;
    std::uint32_t measuree_id = 0;
    std::uint32_t measurement_number = 0;  // 0 until the database gave one
    std::array<std::uint8_t, 16> run_key{};
};
run_identity identity_of(const user_workspace& session);

// The calendar times and length (microseconds) of one sampling call.
struct run_span {
    tm start{};
    tm end{};
    unsigned long length_us = 0;
};
// From the wall-clock instants (nanoseconds since the epoch) around the call.
run_span span_between(std::int64_t start_ns, std::int64_t end_ns);

// A record of `grams` sampled over `span`, for `who`, with its statistics.
std::unique_ptr<measurement> make_run_record(const run_identity& who, std::vector<double>& grams, run_span& span);

// What the GUI thread takes over from a finished run.
struct run_results {
    std::uint32_t measuree_id = 0;
    std::unique_ptr<measurement> record;  // the session's last measurement from now on
    std::uint32_t count_at_least = 0;     // the count shown rises to this
    bool headers_loaded = false;
    std::vector<std::unique_ptr<measurement_header>> headers;
};

// A record the database has not taken, marked unstored, to be shown all the
// same so the person sees what was weighed. Its number shows once the retry
// has stored it.
std::shared_ptr<run_results> unstored_results(const run_identity& who, std::unique_ptr<measurement> record);

// Where a run's record went.
enum class store_outcome {
    stored,  // in the database
    kept,    // in the outbox, for the retry to store
    lost,    // neither (both failures logged)
};

// The station's database and outbox, as owned by the workspace: the owners
// are held, not the objects, since either may be opened anew between runs.
class run_store {
public:
    run_store(const std::unique_ptr<db_driver>& db, const std::unique_ptr<measurement_outbox>& outbox)
        : db(&db), box(&outbox) {}

    // Writes `record` to the outbox first, then stores it in the database
    // (which gives it its number, written into `record`, when it has none yet)
    // and takes it off the outbox. When older records still wait there, it
    // stays behind them for the retry, which stores them in the order they
    // were taken; when the database does not take it, it stays for the retry
    // too. When the outbox cannot take it (or there is none) the database is
    // still tried: keeping the weight comes before keeping the order.
    store_outcome store(measurement& record) const;

    // The end of a run that stored at least one record (the database raised
    // the person's count with it): reloads the headers of the person `who`
    // measures and looks up the two names of `record` for its display
    // strings. Each failing step logs its line; the rest proceeds.
    std::shared_ptr<run_results> stored_results(const run_identity& who, std::unique_ptr<measurement> record) const;

    measurement_outbox* outbox() const { return box->get(); }

private:
    const std::unique_ptr<db_driver>* db;
    const std::unique_ptr<measurement_outbox>* box;
};
