#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class db_driver;

// Which measurements an export takes. A continuous measurement is taken or
// left whole, by when its first part started.
struct export_filter {
    std::string since;                      // "YYYY-MM-DD": started on or after that local date; empty = any
    std::optional<std::uint32_t> measuree;  // the measured person's user id; none = everyone
};

struct export_row {
    unsigned long id = 0;
    unsigned long parts = 1;  // rows of its measurement: more than 1 for a continuous one
};

// The rows of the measurements the filter takes, ascending id. The server does
// the filtering. 0, or 1 when the query failed.
int query_export_rows(db_driver& db, const export_filter& filter, std::vector<export_row>& out);
