/*
 * Administrative queries of db_driver, each run inside with_retry so a failed attempt can be
 * repeated as a whole. query_ids is a helper that fetches one integer column into a vector;
 * run_sql_script sends a multi-statement script and consumes every result it produces;
 * query_shared_cards lists RFID serials held by more than one user. The list-returning queries
 * replace `out` only after a complete fetch and leave it untouched on failure.
 */
#include <mysqld_error.h>

#include "db/db_driver.h"
#include "db/db_log.h"
#include "db/db_result.h"
#include "db/db_statement.h"

using spdlog::level::err;

namespace {

int query_ids(db_driver& driver, const char* fnc, const char* sql, std::vector<unsigned long>& out) {
    return driver.with_retry(fnc, [&] {
        db_statement st(driver, fnc);
        std::int32_t id = 0;
        column_state c;
        MYSQL_BIND res[1] = {};
        bind_result(res[0], MYSQL_TYPE_LONG, &id, 0, c);
        if (st.run(sql, nullptr, res, true) != 0) return db_result::failure;
        std::vector<unsigned long> ids;
        int rv;
        // st.fetch gives 1 on error and MYSQL_NO_DATA at the end; any other value keeps the loop
        // going, and a NULL id is skipped.
        while ((rv = st.fetch()) != 1 && rv != MYSQL_NO_DATA)
            if (c.usable()) ids.push_back(static_cast<std::uint32_t>(id));
        st.close();
        if (rv == 1) {
            st.log(err, "Failed to fetch result even tought it should exist. (rv: {0})", rv);
            return db_result::failure;
        }
        out = std::move(ids);
        return db_result::ok;
    });
}

}  // namespace

int db_driver::run_sql_script(const std::string& script) {
    return with_retry("run_sql_script", [&] {
        MYSQL* db = handle();
        if (!db) {
            db_driver_log.error("fnc: run_sql_script. Not connected.");
            return db_result::failure;
        }
        // Records the client error code with note_client_error and logs the failing step with the
        // server's error text.
        auto failed = [&](const char* step) {
            note_client_error(mysql_errno(db));
            db_driver_log.error("fnc: run_sql_script. {0} ({1}): {2}", step, mysql_errno(db), mysql_error(db));
            return db_result::failure;
        };
        // The whole script goes in one call; the results of its statements then come one by one
        // through mysql_next_result.
        int rv = mysql_real_query(db, script.data(), script.size()) == 0 ? db_result::ok
                                                                         : failed("Failed to run the script");
        // Every result of the script must be consumed before the connection takes another query.
        for (;;) {
            // Each pass frees the current statement's result set; statements that return no rows
            // give null here.
            if (MYSQL_RES* result = mysql_store_result(db)) mysql_free_result(result);
            if (rv != db_result::ok) break;
            const int next = mysql_next_result(db);
            // mysql_next_result gives -1 when no results remain, 0 when the next one is ready and
            // above 0 on error. After an error the loop runs once more, frees nothing and stops at
            // the rv check: a failing second statement ends the script with failure.
            if (next < 0) break;
            if (next > 0) rv = failed("A statement of the script failed");
        }
        if (rv == db_result::ok) db_driver_log.info("fnc: run_sql_script. Script applied.");
        return rv;
    });
}

int db_driver::query_user_ids(std::vector<unsigned long>& out) {
    return query_ids(*this, "query_user_ids", "SELECT id FROM vg_users ORDER BY id", out);
}

int db_driver::query_shared_cards(std::vector<std::string>& out) {
    return with_retry("query_shared_cards", [&] {
        db_statement st(*this, "query_shared_cards");
        char serial[64] = {}, holders[1024] = {};
        column_state c[2];
        MYSQL_BIND res[2] = {};
        bind_result(res[0], MYSQL_TYPE_STRING, serial, sizeof serial, c[0]);
        bind_result(res[1], MYSQL_TYPE_STRING, holders, sizeof holders, c[1]);
        // A database without vg_users gives an empty list instead of a failure.
        st.accept_error(ER_NO_SUCH_TABLE);
        // LEFT caps the holder list at 200 characters, which fits the 1024-byte buffer even at
        // four bytes per character (800 bytes).
        const int rv = st.run(
            "SELECT HEX(rfid_serial), LEFT(GROUP_CONCAT(username ORDER BY username SEPARATOR ', '), 200) FROM "
            "vg_users WHERE rfid_serial <> '' GROUP BY rfid_serial HAVING COUNT(*) > 1 ORDER BY HEX(rfid_serial)",
            nullptr, res, true);
        if (rv == db_statement::accepted_error) {
            out.clear();
            return db_result::ok;
        }
        if (rv != 0) return db_result::failure;
        std::vector<std::string> shared;
        int fetched;
        while ((fetched = st.fetch()) != 1 && fetched != MYSQL_NO_DATA)
            shared.push_back(fmt::format("{} ({})", c[0].usable() ? serial : "?", c[1].usable() ? holders : "?"));
        st.close();
        if (fetched == 1) {
            st.log(err, "Failed to fetch result even tought it should exist. (rv: {0})", fetched);
            return db_result::failure;
        }
        out = std::move(shared);
        return db_result::ok;
    });
}
