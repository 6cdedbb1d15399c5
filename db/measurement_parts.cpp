/*
 * Gathers a continuous measurement's parts. The parts are sorted by part number, then each part's
 * samples are fetched by its id and moved into that part, stopping at the first query that fails.
 */
#include "db/measurement_parts.h"

#include <algorithm>
#include <utility>

#include "db/db_driver.h"
#include "db/db_result.h"

int query_parts_with_samples(db_driver& db, std::vector<measurement>& parts, unsigned long number,
                             unsigned long measuree) {
    // parts is emptied first, so after a failure it holds only what this call read.
    parts.clear();
    // The parts' own statistics come in one statement, their samples one part at a time.
    if (const int rv = db.query_continuous_measurement(parts, number, measuree); rv != db_result::ok) return rv;
    // Sorting by measurement_part makes the part order independent of the row order the first
    // query returned.
    std::sort(parts.begin(), parts.end(),
              [](const measurement& a, const measurement& b) { return a.measurement_part < b.measurement_part; });
    for (measurement& part : parts) {
        measurement whole;
        if (const int rv = db.query_measurement(&whole, part.id); rv != db_result::ok) return rv;
        part.values = std::move(whole.values);
    }
    return db_result::ok;
}
