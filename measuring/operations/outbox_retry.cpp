/*
 * Retries the measurement outbox on its own thread. The constructor starts `run`, which sleeps for
 * the current interval or until `wake`, then refreshes the outbox counts and, if entries are
 * pending, drains them oldest first over its own database connection. Parts stored in one pass are
 * grouped per user, their headers reloaded, and each group is handed over. While the database
 * stays unreachable the wait doubles up to longest_interval. The destructor sets `stopping` and
 * waits a bounded time for the thread.
 */
#include "measuring/operations/outbox_retry.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/measurement_header.h"
#include "app/records/user_records.h"
#include "db/db_driver.h"
#include "db/db_driver_conf.h"
#include "db/outbox/measurement_outbox.h"
#include "measuring/operations/measuring_log.h"

namespace {

// The entry in hand may wait for the database up to its query timeout.
std::chrono::seconds stop_bound(const run_context& ctx) {
    const db_driver_conf* settings = ctx.db_settings();
    const unsigned int timeout_s = settings ? settings->query_timeout : 0;
    // Three seconds on top of the query timeout, e.g. a timeout of 10 s gives 13 s; without
    // settings it is 3 s.
    return std::chrono::seconds(3 + timeout_s);
}

}  // namespace

outbox_retry::outbox_retry(run_context ctx_, std::chrono::milliseconds interval_,
                           std::chrono::milliseconds longest_interval_)
    : ctx(std::move(ctx_)), interval(interval_), longest_interval(std::max(interval_, longest_interval_)) {
    thread.start([this] { run(); });
}

outbox_retry::~outbox_retry() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    // A thread that outlives the bound is only logged; the destructor returns anyway.
    if (!thread.wait_for(stop_bound(ctx)))
        measuring_log.error("outbox: the retry did not end within {0} s.", stop_bound(ctx).count());
}

void outbox_retry::wake() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        woken = true;
    }
    changed.notify_all();
}

void outbox_retry::run() {
    std::chrono::milliseconds wait = interval;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // `woken` folds any number of wake calls into one pass, and the predicate also covers
            // a wake that came before the wait began.
            changed.wait_for(lock, wait, [this] { return stopping || woken; });
            if (stopping) return;
            woken = false;
        }
        // station-db may have put held entries back meanwhile.
        if (ctx.store().outbox()) ctx.store().outbox()->refresh_counts();
        // Nothing pending resets the wait, so a database that was away is asked at the base
        // interval again once new entries arrive.
        if (!ctx.store().outbox() || ctx.store().outbox()->pending() == 0) {
            wait = interval;
            continue;
        }
        bool emptied = false;
        try {
            emptied = drain();
        } catch (const std::exception& e) {
            measuring_log.error("outbox: the retry failed: {0}", e.what());
        }
        // A database that stays away is asked less and less often.
        wait = emptied ? interval : std::min(wait * 2, longest_interval);
    }
}

bool outbox_retry::stop_asked() {
    std::lock_guard<std::mutex> lock(mutex);
    return stopping;
}

bool outbox_retry::connected() {
    // A closed or missing connection is replaced by a new driver on every attempt.
    if (db && db->is_open()) return true;
    db = std::make_unique<db_driver>(ctx.db_settings());
    return db->is_open();
}

bool outbox_retry::drain() {
    if (!connected()) return false;
    std::map<std::uint32_t, std::shared_ptr<outbox_results>> updates;
    bool emptied = true;
    // The stop is checked between entries, so the destructor waits at most for the entry in hand.
    while (!stop_asked()) {
        std::optional<pending_measurement> entry = ctx.store().outbox()->oldest();
        if (!entry) break;
        const attempt outcome = store(*entry);
        // Held now: the queue goes on without it.
        if (outcome == attempt::held) continue;
        if (outcome != attempt::stored) {
            emptied = false;
            // The next attempt starts from a fresh connection, whatever state
            // a lost one left this one in.
            db.reset();
            break;
        }
        // One update per user: count_at_least keeps the highest stored measurement number, and
        // each stored part adds its insert key and number.
        auto& update = updates[entry->record.measuree_id];
        if (!update) update = std::make_shared<outbox_results>();
        update->measuree_id = entry->record.measuree_id;
        update->count_at_least = std::max(update->count_at_least, entry->record.measurement_number);
        update->stored.emplace_back(entry->record.insert_key, entry->record.measurement_number);
    }
    for (auto& [measuree_id, update] : updates) {
        user_cont reloaded;
        reloaded.id = measuree_id;
        // db may be null after a failed store; the update is handed over even when its headers
        // could not be reloaded, with headers_loaded left false.
        if (db && db->query_measurement_headers(&reloaded) == 0) {
            update->headers_loaded = true;
            update->headers = std::move(reloaded.measurement_headers);
        }
        ctx.hand_over(update);
    }
    // True only when no store failed and the outbox reports nothing left pending.
    return emptied && ctx.store().outbox()->pending() == 0;
}

outbox_retry::attempt outbox_retry::store(pending_measurement& entry) {
    measurement& record = entry.record;
    // A later part of a run whose first part is stored takes the run's number.
    if (record.measurement_number == 0) record.measurement_number = ctx.store().outbox()->run_number(record.run_key);
    if (db->insert_measurement(&record) != 0) {
        const db_driver::query_failure& why = db->last_failure();
        // A timed-out query never counts as incurable; when the outbox then holds the entry, drain
        // moves on to the next one.
        const bool incurable = !why.timed_out && db_driver::is_incurable(why.code);
        if (ctx.store().outbox()->refused(entry.seq, why.text, incurable)) return attempt::held;
        measuring_log.warn("outbox: measurement part {0} of user {1} is not stored yet ({2}); {3} waiting.",
                           record.measurement_part, record.measuree_id, why.text, ctx.store().outbox()->pending());
        return attempt::failed;
    }
    // The count rose with the row, in the database's one transaction.
    if (ctx.store().outbox()->stored(entry.seq, record) != 0) return attempt::failed;
    measuring_log.info("outbox: measurement {0} part {1} of user {2} stored; {3} waiting.", record.measurement_number,
                       record.measurement_part, record.measuree_id, ctx.store().outbox()->pending());
    return attempt::stored;
}
