#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/records/measurement.h"

struct sqlite3;

// One measurement in the outbox, under its place in the queue.
struct pending_measurement {
    std::int64_t seq = 0;    // ascending in the order the entries were added
    measurement record;      // every stored column, the samples, the insert key and the run key;
                             // measurement_number 0 while the database has not given one
    int attempts = 0;        // refusals that retrying cannot cure, counted towards holding it
    bool held = false;       // set aside: no longer blocks the queue, stored only after a release
    std::string last_error;  // the last reason it was not stored; empty when none
};

// A durable queue, on the station's own disk, of the measurements (and
// continuous parts) on their way to the database. It is one SQLite file in
// WAL mode with synchronous=FULL: an entry that `add` reported is on disk and
// survives a crash or a power cut, and it stays until `stored` is called for
// it after the database took it. Every measurement passes through it (written
// ahead of its insert), so at any moment a weight is stored or waiting here.
//
// An entry the server refuses for a reason retrying cannot cure is held after
// `hold_after` such refusals: it stays in the file, but the queue goes on
// without it until `release_held` (station-db outbox retry) puts it back.
//
// Several processes may open the same file (the station and station-db);
// every member may be called from any thread.
class measurement_outbox {
public:
    static constexpr int hold_after = 3;

    // Opens the outbox at `path`, creating it when missing; an outbox made by
    // an older version gains the columns and tables added since. A file that
    // is not a sound outbox (not SQLite, failing its integrity check, a table
    // that does not fit) is moved aside to "<path>.corrupt-<UTC date and time>"
    // with its -wal and -shm files, an empty outbox is made in its place, and
    // every entry still readable in the old file is copied into the new one,
    // in its order, before the constructor returns; the log (error level) says
    // how many entries were saved and how many were lost. Throws
    // std::runtime_error when no outbox can be opened at all (an unwritable
    // folder, say).
    explicit measurement_outbox(const std::string& path);
    ~measurement_outbox();
    measurement_outbox(const measurement_outbox&) = delete;
    measurement_outbox& operator=(const measurement_outbox&) = delete;

    // Appends `m` durably. A record without an insert key gets one first (in
    // `m`, so the caller's record and the entry agree). Adding a record whose
    // insert key is already queued changes nothing. 0 once the entry is on
    // disk, with its seq in `*seq` when given (the existing entry's for a
    // repeated key); 1 on failure (logged).
    int add(measurement& m, std::int64_t* seq = nullptr);

    // The oldest entry that is not held; nothing when there is none or the
    // queue cannot be read (logged).
    std::optional<pending_measurement> oldest();

    // True when an entry older than `seq` waits (is not held): a record added
    // as `seq` must not overtake it.
    bool older_waiting(std::int64_t seq);

    // The database stored entry `seq` as `m` (whose measurement_number is the
    // one the database gave): in one transaction, remembers that number for
    // m's run key, so later parts of the run that wait without a number find
    // it, and takes the entry off the queue. 0, or 1 on failure (logged). An
    // entry that is not there is not a failure.
    int stored(std::int64_t seq, const measurement& m);

    // The number the database gave to an earlier stored part of the run
    // `run_key`; 0 when none is known (or the key is all zero).
    std::uint32_t run_number(const measurement::insert_key_type& run_key);

    // Takes entry `seq` off the queue without recording anything; 0, or 1 on
    // failure (logged). Removing an entry that is not there is not a failure.
    int remove(std::int64_t seq);

    // Entry `seq` was not stored because of `error`. When `incurable` (the
    // server answered and refused it), its attempts rise by one and at
    // `hold_after` it is held, logged once at error level with the reason.
    // Returns true when the entry is held now.
    bool refused(std::int64_t seq, const std::string& error, bool incurable);

    // Every entry, waiting and held, oldest first, without their samples
    // (`record.values` empty, `record.value_count` as stored).
    std::vector<pending_measurement> list();

    // Puts every held entry back in the queue with its attempts cleared;
    // returns how many (0 on failure, logged).
    std::size_t release_held();

    // Entries waiting (not held) and entries held; cheap enough for every frame.
    std::size_t pending() const { return pending_count.load(); }
    std::size_t held() const { return held_count.load(); }
    // Counts the entries again from the file: another process (station-db)
    // may have changed it.
    void refresh_counts();

    const std::string& path() const { return file_path; }

private:
    struct closer {
        void operator()(sqlite3* db) const;
    };
    std::string file_path;
    std::mutex lock;
    std::unique_ptr<sqlite3, closer> db;
    std::atomic<std::size_t> pending_count{0};
    std::atomic<std::size_t> held_count{0};
};
