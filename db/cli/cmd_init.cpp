#include "db/cli/commands.h"
#include "db/db_driver.h"
#include "schema_sql.h"

int run_init(db_driver& db, std::string& reason) {
    if (db.run_sql_script(schema_sql) != 0) {
        reason = "applying the schema failed (SPDLOG_LEVEL=info shows the server's error)";
        return 1;
    }
    return 0;
}
