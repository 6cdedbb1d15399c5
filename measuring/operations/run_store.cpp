#include "measuring/operations/run_store.h"

#include <memory>
#include <utility>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/measurement_header.h"
#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/record_names.h"
#include "db/db_driver.h"
#include "db/outbox/measurement_outbox.h"
#include "db/row_key.h"
#include "measuring/operations/measuring_log.h"

namespace {

constexpr std::int64_t ns_per_s = 1000000000;

tm local_calendar_time(std::int64_t ns_since_epoch) {
    const time_t seconds = static_cast<time_t>(ns_since_epoch / ns_per_s);
    tm out{};
    localtime_r(&seconds, &out);
    return out;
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

run_span span_between(std::int64_t start_ns, std::int64_t end_ns) {
    run_span span;
    span.start = local_calendar_time(start_ns);
    span.end = local_calendar_time(end_ns);
    span.length_us = static_cast<unsigned long>((end_ns - start_ns) / 1000);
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

std::shared_ptr<run_results> unstored_results(const run_identity& who, std::unique_ptr<measurement> record) {
    record->unstored = true;
    record->init_value_strings();
    record->init_start_end_strings();
    auto results = std::make_shared<run_results>();
    results->measuree_id = who.measuree_id;
    results->record = std::move(record);
    return results;
}

store_outcome run_store::store(measurement& record) const {
    measurement_outbox* outbox = box->get();
    std::int64_t seq = 0;
    const bool written_ahead = outbox && outbox->add(record, &seq) == 0;
    if (written_ahead && outbox->older_waiting(seq)) {
        measuring_log.warn("hx711_measurement: measurement part {0} kept in the outbox behind older ones.",
                           record.measurement_part);
        return store_outcome::kept;
    }
    // A later part of a run whose first part the retry stored has the number there.
    if (record.measurement_number == 0 && outbox) record.measurement_number = outbox->run_number(record.run_key);
    db_driver& database = **db;
    if (database.insert_measurement(&record) == 0) {
        // Left in the outbox, the entry is found stored by its key and removed by the retry.
        if (written_ahead) outbox->stored(seq, record);
        return store_outcome::stored;
    }
    if (written_ahead) {
        outbox->refused(seq, database.last_failure().text, incurable(database));
        measuring_log.warn("hx711_measurement: measurement part {0} kept in the outbox until the database takes it.",
                           record.measurement_part);
        return store_outcome::kept;
    }
    measuring_log.error("hx711_measurement: measurement part {0} of measuree {1} is neither stored nor kept.",
                        record.measurement_part, record.measuree_id);
    return store_outcome::lost;
}

std::shared_ptr<run_results> run_store::stored_results(const run_identity& who,
                                                       std::unique_ptr<measurement> record) const {
    db_driver& database = **db;
    auto results = std::make_shared<run_results>();
    results->measuree_id = who.measuree_id;
    results->count_at_least = who.measurement_number;
    user_cont reloaded;
    reloaded.id = who.measuree_id;
    if (database.query_measurement_headers(&reloaded) == 0) {
        results->headers_loaded = true;
        results->headers = std::move(reloaded.measurement_headers);
    } else {
        measuring_log.error("hx711_measurement: Failed to retrieve (update) user measurement headers.");
    }
    // The weight shows even when the names cannot be looked up.
    record->init_value_strings();
    name_record(database, *record);
    results->record = std::move(record);
    return results;
}
