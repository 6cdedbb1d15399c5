#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/records/measurement.h"

struct sqlite3;

// One measurement waiting in the outbox, under its place in the queue.
struct pending_measurement {
    std::int64_t seq = 0;  // ascending in the order the entries were added
    measurement record;    // every stored column, the samples and the insert key
};

// A durable queue, on the station's own disk, of the measurements (and
// continuous parts) the database has not taken yet. It is one SQLite file in
// WAL mode with synchronous=FULL: an entry that `add` reported is on disk and
// survives a crash or a power cut, and it stays until `remove` is called for
// it after the database stored it. The retry that empties the queue lives
// with the measuring runs.
//
// Every member may be called from any thread.
class measurement_outbox {
public:
    // Opens the outbox at `path`, creating it when missing. A file that is not
    // a sound outbox (not SQLite, or failing its integrity check) is moved
    // aside to "<path>.corrupt-<UTC date and time>" with its -wal and -shm
    // files, which is logged at error level, and an empty outbox is made in
    // its place. Throws std::runtime_error when no outbox can be opened at all
    // (an unwritable folder, say).
    explicit measurement_outbox(const std::string& path);
    ~measurement_outbox();
    measurement_outbox(const measurement_outbox&) = delete;
    measurement_outbox& operator=(const measurement_outbox&) = delete;

    // Appends `m` durably. A record without an insert key gets one first (in
    // `m`, so the caller's record and the entry agree). Adding a record whose
    // key is already queued changes nothing. 0 once the entry is on disk, 1 on
    // failure (logged).
    int add(measurement& m);

    // The oldest entry; nothing when the queue is empty or cannot be read
    // (logged).
    std::optional<pending_measurement> oldest();

    // Takes entry `seq` off the queue; 0, or 1 on failure (logged). Removing
    // an entry that is not there is not a failure.
    int remove(std::int64_t seq);

    // The number of entries waiting; cheap enough for every frame.
    std::size_t pending() const { return pending_count.load(); }

    // The highest measurement number queued for `measuree_id`; 0 when none.
    std::uint32_t highest_number(std::uint32_t measuree_id);

    const std::string& path() const { return file_path; }

private:
    struct closer {
        void operator()(sqlite3* db) const;
    };
    std::string file_path;
    std::mutex lock;
    std::unique_ptr<sqlite3, closer> db;
    std::atomic<std::size_t> pending_count{0};
};
