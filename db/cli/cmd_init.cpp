#include <fmt/format.h>

#include "db/cli/commands.h"
#include "db/db_driver.h"
#include "db/db_result.h"
#include "schema_sql.h"

int run_init(db_driver& db, std::string& reason) {
    // The schema makes a card's holder unique; on a database where a card has
    // two holders that would fail, so say which before anything is changed.
    std::vector<std::string> shared;
    if (db.query_shared_cards(shared) != db_result::ok) {
        reason = "checking the users' cards failed (SPDLOG_LEVEL=info shows the server's error)";
        return 1;
    }
    if (!shared.empty()) {
        reason = fmt::format(
            "a card may belong to one user only, but these are held by several: {}. Give each card to one user "
            "(e.g. UPDATE vg_users SET rfid_serial = '' WHERE username = ...) and run init again; nothing was changed",
            fmt::join(shared, "; "));
        return 1;
    }
    // The schema also makes (person, number, part) unique: rows that share
    // all three are two weighings under one number, which renumber separates.
    std::vector<std::string> numbers;
    if (find_shared_numbers(db, numbers, reason) != 0) return 1;
    if (!numbers.empty()) {
        constexpr std::size_t named = 10;
        std::string more;
        if (numbers.size() > named) {
            more = fmt::format(" and {} more", numbers.size() - named);
            numbers.resize(named);
        }
        reason = fmt::format(
            "a measurement number may belong to one weighing of a person only, but these rows share one: {}{}. "
            "Give each weighing a number of its own with station-db renumber (see first what it would do with "
            "--dry-run) and run init again; nothing was changed",
            fmt::join(numbers, "; "), more);
        return 1;
    }
    if (db.run_sql_script(schema_sql) != db_result::ok) {
        reason = "applying the schema failed (SPDLOG_LEVEL=info shows the server's error)";
        return 1;
    }
    return 0;
}
