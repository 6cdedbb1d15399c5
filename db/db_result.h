#pragma once

// Result codes of the db_driver queries (see db_driver.h for which query
// reports which). Plain ints: callers and the query code compare them as such.
namespace db_result {

constexpr int ok = 0;
constexpr int failure = 1;
constexpr int unexpected_row_count = 2;
// The same code means "taken" for the availability checks and insert_user,
// and "role too high" for the sub-user check.
constexpr int taken = 3;
constexpr int role_too_high = 3;
// is_measurement_continuous: the measurement has exactly one part.
constexpr int single_part = 9;

}  // namespace db_result
