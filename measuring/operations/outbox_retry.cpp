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
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "db/db_driver.h"
#include "db/outbox/measurement_outbox.h"
#include "measuring/operations/measuring_log.h"

namespace {

constexpr std::chrono::seconds stop_bound{3};

// What one batch changed for one measured person, for the GUI thread.
struct person_update {
    std::uint32_t measuree_id = 0;
    std::uint32_t count_at_least = 0;
    bool headers_loaded = false;
    std::vector<std::unique_ptr<measurement_header>> headers;
    std::vector<measurement::insert_key_type> stored_keys;
};

void hand_over(app_workspace& ws, std::shared_ptr<person_update> update) {
    ws.run_on_gui_thread([&ws, update] {
        user_workspace* session = ws.get_userspace();
        if (!session || session->get_measured_id() != update->measuree_id) return;
        user_cont* measured = session->get_measured_user();
        measured->measure_count = std::max(measured->measure_count, update->count_at_least);
        if (update->headers_loaded) measured->measurement_headers = std::move(update->headers);
        measurement* last = session->last_measurement.get();
        if (last && std::find(update->stored_keys.begin(), update->stored_keys.end(), last->insert_key) !=
                        update->stored_keys.end())
            last->unstored = false;
        ws.request_rebuild(2);
        ws.request_rebuild(3);
    });
}

}  // namespace

outbox_retry::outbox_retry(app_workspace& ws_, std::chrono::milliseconds interval_,
                           std::chrono::milliseconds longest_interval_)
    : ws(ws_), interval(interval_), longest_interval(std::max(interval_, longest_interval_)) {
    thread.start([this] { run(); });
}

outbox_retry::~outbox_retry() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (!thread.wait_for(stop_bound))
        measuring_log.error("outbox: the retry did not end within {0} s.", stop_bound.count());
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
            changed.wait_for(lock, wait, [this] { return stopping || woken; });
            if (stopping) return;
            woken = false;
        }
        if (!ws.outbox || ws.outbox->pending() == 0) {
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
    if (db && db->is_open()) return true;
    db = std::make_unique<db_driver>(&ws.config->db);
    return db->is_open();
}

bool outbox_retry::drain() {
    if (!connected()) return false;
    std::map<std::uint32_t, std::shared_ptr<person_update>> updates;
    bool emptied = true;
    while (!stop_asked()) {
        std::optional<pending_measurement> entry = ws.outbox->oldest();
        if (!entry) break;
        if (!store(*entry)) {
            emptied = false;
            // The next attempt starts from a fresh connection, whatever state
            // a lost one left this one in.
            db.reset();
            break;
        }
        auto& update = updates[entry->record.measuree_id];
        if (!update) update = std::make_shared<person_update>();
        update->measuree_id = entry->record.measuree_id;
        update->count_at_least = std::max(update->count_at_least, entry->record.measurement_number);
        update->stored_keys.push_back(entry->record.insert_key);
    }
    for (auto& [measuree_id, update] : updates) {
        user_cont reloaded;
        reloaded.id = measuree_id;
        if (db && db->query_measurement_headers(&reloaded) == 0) {
            update->headers_loaded = true;
            update->headers = std::move(reloaded.measurement_headers);
        }
        hand_over(ws, update);
    }
    return emptied && ws.outbox->pending() == 0;
}

bool outbox_retry::store(pending_measurement& entry) {
    measurement& record = entry.record;
    if (db->insert_measurement(&record) != 0) {
        measuring_log.warn("outbox: measurement {0} part {1} is not stored yet; {2} waiting.",
                           record.measurement_number, record.measurement_part, ws.outbox->pending());
        return false;
    }
    // The entry stays until the count is right too: a count left behind would
    // hand its number to the next run.
    if (db->increment_user_measurement_count(record.measuree_id, record.measurement_number) != 0) {
        measuring_log.warn("outbox: measurement {0} is stored, its person's count is not raised yet.",
                           record.measurement_number);
        return false;
    }
    if (ws.outbox->remove(entry.seq) != 0) return false;
    measuring_log.info("outbox: measurement {0} part {1} of user {2} stored; {3} waiting.", record.measurement_number,
                       record.measurement_part, record.measuree_id, ws.outbox->pending());
    return true;
}
