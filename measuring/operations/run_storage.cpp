#include "measuring/operations/run_storage.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "app/dictionary/dictionary.h"
#include "app/records/measurement.h"
#include "app/records/measurement_header.h"
#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/record_names.h"
#include "db/db_driver.h"
#include "db/outbox/measurement_outbox.h"
#include "db/row_key.h"
#include "measuring/operations/measuring_log.h"
#include "measuring/scale/custom_hx711.h"

namespace {

constexpr std::int64_t ns_per_s = 1000000000;

tm local_calendar_time(std::int64_t ns_since_epoch) {
    const time_t seconds = static_cast<time_t>(ns_since_epoch / ns_per_s);
    tm out{};
    localtime_r(&seconds, &out);
    return out;
}

// What the GUI thread takes over from a finished run.
struct run_results {
    std::uint32_t measuree_id = 0;
    std::unique_ptr<measurement> record;
    std::uint32_t count_at_least = 0;  // the count shown rises to this
    bool headers_loaded = false;
    std::vector<std::unique_ptr<measurement_header>> headers;
};

void hand_over(app_workspace& ws, std::shared_ptr<run_results> results) {
    ws.run_on_gui_thread([&ws, results] {
        user_workspace* session = ws.get_userspace();
        // A session that ended meanwhile has nothing to show; the database has the run.
        if (!session || session->get_measured_id() != results->measuree_id) return;
        user_cont* measured = session->get_measured_user();
        // Only a display value: the database gives every number.
        if (measured->measure_count < results->count_at_least) measured->measure_count = results->count_at_least;
        if (results->headers_loaded) {
            measured->measurement_headers = std::move(results->headers);
            ws.request_rebuild(3);
        }
        session->last_measurement = std::move(results->record);
    });
}

// Whether a refusal of the database is one that another attempt cannot cure.
bool incurable(const db_driver& db) {
    const db_driver::query_failure& why = db.last_failure();
    return !why.timed_out && db_driver::is_incurable(why.code);
}

}  // namespace

run_identity identity_of(const user_workspace& session) {
    const user_cont* measured = session.get_measured_user();
    run_identity who;
    who.measurer_id = static_cast<std::uint32_t>(session.get_user_id());
    who.measuree_id = static_cast<std::uint32_t>(measured->id);
    // Without a run key the parts of a run kept in the outbox could not find
    // the number their first part got; a draw that fails leaves each part a
    // run of its own, which stores them all the same.
    if (make_row_key(who.run_key) != 0) who.run_key = {};
    return who;
}

run_span last_sampling_span(const app_workspace& ws) {
    const std::int64_t start = ws.measuring_start_time;
    const std::int64_t end = ws.measuring_end_time;
    run_span span;
    span.start = local_calendar_time(start);
    span.end = local_calendar_time(end);
    span.length_us = static_cast<unsigned long>((end - start) / 1000);
    return span;
}

std::unique_ptr<measurement> make_run_record(const run_identity& who, std::vector<double>& grams, run_span& span) {
    auto record = std::make_unique<measurement>();
    measurement::init_measuring(record.get(), nullptr, grams, &span.start, &span.end, span.length_us);
    record->measurer_id = who.measurer_id;
    record->measuree_id = who.measuree_id;
    record->measurement_number = who.measurement_number;
    record->run_key = who.run_key;
    return record;
}

store_outcome store_record(app_workspace& ws, measurement& record) {
    measurement_outbox* outbox = ws.outbox.get();
    std::int64_t seq = 0;
    const bool written_ahead = outbox && outbox->add(record, &seq) == 0;
    if (written_ahead && outbox->older_waiting(seq)) {
        measuring_log.warn("hx711_measurement: measurement part {0} kept in the outbox behind older ones.",
                           record.measurement_part);
        return store_outcome::kept;
    }
    // A later part of a run whose first part the retry stored has the number there.
    if (record.measurement_number == 0 && outbox) record.measurement_number = outbox->run_number(record.run_key);
    db_driver& db = *ws.db;
    if (db.insert_measurement(&record) == 0) {
        // Left in the outbox, the entry is found stored by its key and removed by the retry.
        if (written_ahead) outbox->stored(seq, record);
        return store_outcome::stored;
    }
    if (written_ahead) {
        outbox->refused(seq, db.last_failure().text, incurable(db));
        measuring_log.warn("hx711_measurement: measurement part {0} kept in the outbox until the database takes it.",
                           record.measurement_part);
        return store_outcome::kept;
    }
    measuring_log.error("hx711_measurement: measurement part {0} of measuree {1} is neither stored nor kept.",
                        record.measurement_part, record.measuree_id);
    return store_outcome::lost;
}

void show_unstored_error(app_workspace& ws, store_outcome outcome) {
    show_run_error(ws, "ERR_S2_NOT_STORED",
                   outcome == store_outcome::kept ? "ERR_S2_NOT_STORED_DESC" : "ERR_S2_NOT_KEPT_DESC");
}

void show_run_error(app_workspace& ws, const char* title_key, const char* description_key) {
    ws.set_err_screen_and_activate(get_localized_text(title_key), get_localized_text(description_key));
}

void finish_stored_run(app_workspace& ws, const run_identity& who, std::unique_ptr<measurement> record) {
    db_driver& db = *ws.db;
    auto results = std::make_shared<run_results>();
    results->measuree_id = who.measuree_id;
    results->count_at_least = who.measurement_number;
    user_cont reloaded;
    reloaded.id = who.measuree_id;
    if (db.query_measurement_headers(&reloaded) == 0) {
        results->headers_loaded = true;
        results->headers = std::move(reloaded.measurement_headers);
    } else {
        measuring_log.error("hx711_measurement: Failed to retrieve (update) user measurement headers.");
    }
    // The weight shows even when the names cannot be looked up.
    record->init_value_strings();
    name_record(db, *record);
    results->record = std::move(record);
    hand_over(ws, std::move(results));
}

void hand_over_unstored(app_workspace& ws, const run_identity& who, std::unique_ptr<measurement> record) {
    record->unstored = true;
    record->init_value_strings();
    record->init_start_end_strings();
    auto results = std::make_shared<run_results>();
    results->measuree_id = who.measuree_id;
    results->record = std::move(record);
    hand_over(ws, std::move(results));
}

void fail_run(app_workspace& ws, const char* what) {
    measuring_log.error("hx711_measurement: the measuring run failed: {0}", what);
    if (ws.hx711_controller) ws.hx711_controller->stop_reading();
    show_run_error(ws, "ERR_HX_ERROR", "ERR_HX_READ_FAILED_DESC");
}

bool previous_run_ended(app_workspace& ws) {
    constexpr std::chrono::milliseconds bound{500};
    if (ws.measuring_thread.wait_for(bound)) return true;
    measuring_log.error("hx711_measurement: the previous measuring run has not ended.");
    return false;
}

void begin_run(app_workspace& ws, bool continuous) {
    ws.live_measurement.reset();
    ws.hx_measuring = true;
    ws.hx_continuous = continuous;
    ws.hx_stop_requested = false;
    ws.refresh_screen = true;
}

void end_run(app_workspace& ws) {
    ws.live_measurement.reset();
    ws.hx_measuring = false;
    ws.hx_continuous = false;
    ws.hx_stop_requested = false;
    ws.refresh_screen = true;
    // The refresh rebuilds only the screen on show; when a run ends on the
    // error screen, screen 2 must not keep its running state behind it.
    ws.request_rebuild(2);
}
