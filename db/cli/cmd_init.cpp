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
    if (db.run_sql_script(schema_sql) != db_result::ok) {
        reason = "applying the schema failed (SPDLOG_LEVEL=info shows the server's error)";
        return 1;
    }
    return 0;
}
