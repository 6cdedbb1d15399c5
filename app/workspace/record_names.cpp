/*
 * Fills a measurement's display names from the database. The measurer is looked up first, and the
 * measuree only when that is a different person.
 */
#include "app/workspace/record_names.h"

#include <string>

#include "app/records/measurement.h"
#include "app/workspace/workspace_log.h"
#include "db/db_driver.h"

void name_record(db_driver& db, measurement& record, const char* fallback) {
    std::string measurer;
    if (db.query_username(measurer, record.measurer_id) != 0) {
        app_workspace_log.error("hx711_measurement: Failed to retrieve measurer username.");
        // With no measurer name, both display strings take the fallback. Without a fallback, the
        // record keeps whatever it had.
        if (fallback) record.init_convinience_vars(fallback, fallback);
        return;
    }
    if (record.measurer_id == record.measuree_id) {
        record.init_convinience_vars(measurer.c_str(), measurer.c_str());
        return;
    }
    std::string measuree;
    if (db.query_username(measuree, record.measuree_id) != 0) {
        app_workspace_log.error("hx711_measurement: Failed to retrieve measuree username.");
        // The measurer's name is known here, so only the measuree's place takes the fallback.
        if (fallback) record.init_convinience_vars(measurer.c_str(), fallback);
        return;
    }
    record.init_convinience_vars(measurer.c_str(), measuree.c_str());
}
