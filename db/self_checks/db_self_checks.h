#pragma once

class db_driver;
class self_check_reporter;

// The database self checks of debug screen 5, against a prepared database (see
// station-db debug-data). Each reports through `out` and returns; none changes
// the screen or stops on a missing row. Without a driver each says so and returns.
namespace db_self_checks {

// The scratch table's row found by its blob and compared with what was sent.
void select_with_binary(db_driver* db, self_check_reporter& out);
void user_login(db_driver* db, self_check_reporter& out);
void user_credentials(db_driver* db, self_check_reporter& out);
void user_measurement_headers(db_driver* db, self_check_reporter& out);
void increment_measurement_count(db_driver* db, self_check_reporter& out);
void username_availability(db_driver* db, self_check_reporter& out);
void card_availability(db_driver* db, self_check_reporter& out);
void measurement_query(db_driver* db, self_check_reporter& out);
// Writing checks, not bound to a button.
void user_insert(db_driver* db, self_check_reporter& out);
void measurement_insert(db_driver* db, self_check_reporter& out);
void card_update(db_driver* db, self_check_reporter& out);

}  // namespace db_self_checks
