#pragma once
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/workspace/run_worker.h"
#include "measuring/operations/run_context.h"

class db_driver;
struct pending_measurement;

// Stores the measurements waiting in the station's outbox, oldest first, on
// a thread of its own with a database connection of its own (the station's
// driver serves one thread at a time), through the same store as a run: the
// database gives the number and raises the count in one transaction. An
// entry leaves the outbox only once its row is in the database; a row an
// earlier attempt stored counts as stored (its insert key finds it), never as
// a duplicate. An entry the server refuses for a reason retrying cannot cure
// is held after a few attempts and the queue goes on without it. After a
// batch it reloads the header lists of the people it stored for and hands
// them, with the raised counts, to the GUI thread.
//
// While the database stays away it tries again every `interval`, then less
// and less often, up to every `longest_interval`.
class outbox_retry {
public:
    // `ctx` as outbox_context gives it.
    explicit outbox_retry(run_context ctx, std::chrono::milliseconds interval = std::chrono::seconds(1),
                          std::chrono::milliseconds longest_interval = std::chrono::seconds(8));
    // Stops the thread and waits for the entry in hand, bounded; a thread held
    // up in the database beyond that is left behind (logged).
    ~outbox_retry();
    outbox_retry(const outbox_retry&) = delete;
    outbox_retry& operator=(const outbox_retry&) = delete;

    // Looks at the outbox at once instead of at the next interval.
    void wake();

private:
    void run();
    // Stores entries until the outbox is empty or the database fails; false on a failure.
    bool drain();
    enum class attempt { stored, failed, held };
    attempt store(pending_measurement& entry);
    bool connected();
    bool stop_asked();

    const run_context ctx;
    const std::chrono::milliseconds interval;
    const std::chrono::milliseconds longest_interval;
    std::unique_ptr<db_driver> db;  // the thread's own

    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;  // under mutex
    bool woken = false;     // under mutex
    run_worker thread;
};
