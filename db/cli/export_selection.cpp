/*
 * Builds the export's selection query and collects its rows inside db_driver::with_retry, so each
 * attempt is one closure that can run again from the start. A derived table groups vg_measurements
 * by (measurement_number, measuree_id) to get each measurement's earliest start and its number of
 * rows, the filter narrows those groups, and the join back returns every row of each chosen group
 * with that group's part count. `out` is replaced only after every row was fetched.
 */
#include "db/cli/export_selection.h"

#include "db/db_driver.h"
#include "db/db_result.h"
#include "db/db_statement.h"

using spdlog::level::err;

int query_export_rows(db_driver& db, const export_filter& filter, std::vector<export_row>& out) {
    return db.with_retry("query_export_rows", [&] {
        db_statement st(db, "query_export_rows");
        // Declared outside the if, so the address handed to bind_param_long still points at live
        // storage when st.run executes; without a measuree it is never bound.
        const std::int32_t measuree = filter.measuree ? static_cast<std::int32_t>(*filter.measuree) : 0;
        MYSQL_BIND param[2] = {};
        int params = 0;
        // The parts of one measurement share its number and measuree; the
        // first part starts first.
        std::string sql =
            "SELECT m.id, g.parts FROM vg_measurements m JOIN (SELECT measurement_number, measuree_id, "
            "MIN(measuring_start) AS started, COUNT(*) AS parts FROM vg_measurements";
        // Placeholders are bound in the order they appear in the SQL: with both filters param[0]
        // is the measuree and param[1] the date, with only `since` param[0] is the date.
        if (filter.measuree) {
            sql += " WHERE measuree_id = ?";
            bind_param_long(param[params++], &measuree);
        }
        sql += " GROUP BY measurement_number, measuree_id";
        if (!filter.since.empty()) {
            // The test is on the group's earliest start, so a continuous measurement whose first
            // part began the day before `since` is left out whole, even when its later parts fall
            // after it.
            sql += " HAVING started >= CAST(? AS DATE)";
            bind_param_text(param[params++], filter.since.data(), filter.since.size());
        }
        sql +=
            ") g ON g.measurement_number = m.measurement_number AND g.measuree_id = m.measuree_id "
            "ORDER BY m.id";

        std::int32_t id = 0;
        std::int64_t parts = 0;
        column_state c[2];
        MYSQL_BIND res[2] = {};
        bind_result(res[0], MYSQL_TYPE_LONG, &id, 0, c[0]);
        bind_result(res[1], MYSQL_TYPE_LONGLONG, &parts, 0, c[1]);
        if (st.run(sql, params > 0 ? param : nullptr, res, true) != 0) return db_result::failure;
        std::vector<export_row> rows;
        int rv;
        // st.fetch gives 1 on error and MYSQL_NO_DATA at the end; a row with an unusable column is
        // skipped.
        while ((rv = st.fetch()) != 1 && rv != MYSQL_NO_DATA)
            if (c[0].usable() && c[1].usable())
                rows.push_back({static_cast<std::uint32_t>(id), static_cast<unsigned long>(parts)});
        st.close();
        if (rv == 1) {
            st.log(err, "Failed to fetch a row. (rv: {0})", rv);
            return db_result::failure;
        }
        out = std::move(rows);
        return db_result::ok;
    });
}
