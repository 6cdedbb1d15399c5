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
    bool count_raised = false;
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
        if (results->count_raised) measured->measure_count += 1;
        if (measured->measure_count < results->count_at_least) measured->measure_count = results->count_at_least;
        if (results->headers_loaded) {
            measured->measurement_headers = std::move(results->headers);
            ws.request_rebuild(3);
        }
        session->last_measurement = std::move(results->record);
    });
}

}  // namespace

run_identity identity_of(app_workspace& ws, const user_workspace& session) {
    const user_cont* measured = session.get_measured_user();
    run_identity who;
    who.measurer_id = static_cast<std::uint32_t>(session.get_user_id());
    who.measuree_id = static_cast<std::uint32_t>(measured->id);
    std::uint32_t last = measured->measure_count;
    if (ws.outbox) last = std::max(last, ws.outbox->highest_number(who.measuree_id));
    who.measurement_number = last + 1;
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
    return record;
}

store_outcome store_record(app_workspace& ws, measurement& record) {
    measurement_outbox* outbox = ws.outbox.get();
    const bool others_wait = outbox && outbox->pending() > 0;
    if (!others_wait && ws.db->insert_measurement(&record) == 0) return store_outcome::stored;
    if (outbox && outbox->add(record) == 0) {
        measuring_log.warn(
            "hx711_measurement: measurement {0} part {1} kept in the outbox until the database takes it.",
            record.measurement_number, record.measurement_part);
        return store_outcome::kept;
    }
    measuring_log.error("hx711_measurement: measurement {0} part {1} is neither stored nor kept.",
                        record.measurement_number, record.measurement_part);
    return store_outcome::lost;
}

void show_unstored_error(app_workspace& ws, store_outcome outcome) {
    show_run_error(ws, "ERR_S2_NOT_STORED",
                   outcome == store_outcome::kept ? "ERR_S2_NOT_STORED_DESC" : "ERR_S2_NOT_KEPT_DESC");
}

void show_run_error(app_workspace& ws, const char* title_key, const char* description_key) {
    ws.set_err_screen_and_activate(get_localized_text(title_key), get_localized_text(description_key));
}

void finish_stored_run(app_workspace& ws, const run_identity& who, std::unique_ptr<measurement> record, run_kind kind) {
    db_driver& db = *ws.db;
    auto results = std::make_shared<run_results>();
    results->measuree_id = who.measuree_id;
    if (db.increment_user_measurement_count(who.measuree_id, who.measurement_number) == 0) {
        results->count_raised = true;
    } else if (kind == run_kind::single) {
        measuring_log.error(
            "hx711_measurement: Successfully inserted measurement but failed to increment user measurement_count.");
    } else {
        measuring_log.error(
            "hx711_measurement: Successfully inserted measurement but FAILED to increment user measurement_count.");
    }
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

void hand_over_unstored(app_workspace& ws, const run_identity& who, std::unique_ptr<measurement> record, bool kept) {
    record->unstored = true;
    record->init_value_strings();
    record->init_start_end_strings();
    auto results = std::make_shared<run_results>();
    results->measuree_id = who.measuree_id;
    if (kept) results->count_at_least = who.measurement_number;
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
