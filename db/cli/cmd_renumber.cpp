/*
 * Finds and separates measurement rows that share a person, a measurement number and a part.
 * plain_sql runs text SQL directly on the driver's MYSQL handle and returns rows as strings.
 * find_shared_numbers reports such groups for init. run_renumber locks the affected people's user
 * rows inside one transaction and reads every row of each affected (person, number) pair. It
 * splits those rows into weighings and gives every weighing but the first a new number above the
 * person's highest number and measure_count. A dry run rolls back and prints the plan; otherwise
 * the rows and counts are updated and committed.
 */
#include <errmsg.h>
#include <fmt/format.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/cli/commands.h"
#include "db/db_driver.h"

namespace {

using sql_row = std::vector<std::string>;

// This tool's statements run once on the driver's connection, as plain SQL: a
// reconnect in the middle would silently lose the transaction they share.
class plain_sql {
public:
    // Keeps only the raw handle; when it is null, every run fails with CR_SERVER_GONE_ERROR.
    explicit plain_sql(db_driver& db) : handle(db.handle()) {}

    // Runs `sql`; its rows, NULL read as "", go to `rows` when given. 0, or
    // the error's number (error() says what it was).
    unsigned int run(const std::string& sql, std::vector<sql_row>* rows = nullptr) {
        if (!handle) {
            failure = "not connected";
            return CR_SERVER_GONE_ERROR;
        }
        // On failure, returns mysql_errno and keeps the message and number for error().
        if (mysql_real_query(handle, sql.data(), sql.size()) != 0) return failed();
        MYSQL_RES* result = mysql_store_result(handle);
        // No result set is success for a statement without columns, such as UPDATE or START
        // TRANSACTION, and an error otherwise.
        if (!result) return mysql_field_count(handle) == 0 ? 0 : failed();
        const unsigned int columns = mysql_num_fields(result);
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            const unsigned long* lengths = mysql_fetch_lengths(result);
            sql_row values;
            // Each value is copied with its length, so bytes after an embedded zero are kept.
            for (unsigned int i = 0; i < columns; ++i)
                values.emplace_back(row[i] ? row[i] : "", row[i] ? lengths[i] : 0);
            if (rows) rows->push_back(std::move(values));
        }
        mysql_free_result(result);
        return 0;
    }
    const std::string& error() const { return failure; }

private:
    // error() keeps this text until the next failure, because a success does not clear it.
    unsigned int failed() {
        failure = fmt::format("{} ({})", mysql_error(handle), mysql_errno(handle));
        return mysql_errno(handle);
    }
    MYSQL* handle;
    std::string failure;
};

// Parses in base 10; text without leading digits, including the "" a NULL becomes, yields 0.
long long as_number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// User names by id; an id without a user (or without the users table) is absent.
std::map<long long, std::string> user_names(plain_sql& sql, const std::set<long long>& ids) {
    // A failed query, such as one on a missing vg_users table, leaves the map empty, and name_of
    // then prints "user #id".
    std::map<long long, std::string> names;
    if (ids.empty()) return names;
    std::vector<sql_row> rows;
    if (sql.run(fmt::format("SELECT id, username FROM vg_users WHERE id IN ({})", fmt::join(ids, ", ")), &rows) != 0)
        return names;
    for (const sql_row& row : rows) names[as_number(row[0])] = row[1];
    return names;
}

std::string name_of(const std::map<long long, std::string>& names, long long id) {
    const auto found = names.find(id);
    return found != names.end() ? found->second : fmt::format("user #{}", id);
}

// One vg_measurements row as numbers; the times come from TO_SECONDS so that they can be
// subtracted.
struct stored_row {
    long long id = 0, measuree = 0, number = 0, part = 0, measurer = 0;
    long long start_s = 0, end_s = 0;  // measuring_start and measuring_end in seconds
};

// One weighing's rows, in the order of their ids.
struct weighing {
    long long measurer = 0;
    std::vector<const stored_row*> rows;
    std::set<long long> parts;
    // Defined only on a weighing with rows; split_weighings adds a row to each weighing right
    // after creating it.
    long long last_part() const { return rows.back()->part; }
};

// The weighings of the rows of one (person, number), given in id order. A
// part 1 begins a weighing; a later part continues the weighing of its
// measurer that lacks that part and ended on the one before it (the one that
// ended nearest to this part's start, the latest of equals), else begins one.
std::vector<weighing> split_weighings(const std::vector<const stored_row*>& rows) {
    // Example: one measurer's rows with parts 1, 1, 2, 2 in id order. Each part 1 begins a
    // weighing, and the first part 2 joins whichever weighing ended nearer its start. The second
    // part 2 can then join only the other weighing, because the first already has part 2.
    std::vector<weighing> out;
    for (const stored_row* row : rows) {
        weighing* joined = nullptr;
        if (row->part > 1) {
            long long best = 0;
            for (weighing& w : out) {
                // A candidate has the same measurer, lacks this part and ends on the part just
                // below it, so a part 3 follows only a weighing that ends on part 2.
                if (w.measurer != row->measurer || w.parts.count(row->part) || w.last_part() != row->part - 1) continue;
                const long long gap = std::llabs(row->start_s - w.rows.back()->end_s);
                // The first candidate is taken at once; a later one replaces it when its gap is no
                // larger, so ties go to the later weighing.
                if (!joined || gap <= best) {
                    joined = &w;
                    best = gap;
                }
            }
        }
        // A part 1, or a later part with no candidate, starts a weighing.
        if (!joined) {
            out.emplace_back();
            joined = &out.back();
            joined->measurer = row->measurer;
        }
        joined->rows.push_back(row);
        joined->parts.insert(row->part);
    }
    return out;
}

// One planned move: the ids of one weighing's rows, and the number they change from and to.
struct renumbering {
    long long measuree = 0, old_number = 0, new_number = 0;
    std::vector<long long> ids;
};

}  // namespace

// Fills out with one line per (person, number, part) held by several rows, giving the row count
// and the ids; returns 0, or 1 with reason set.
int find_shared_numbers(db_driver& db, std::vector<std::string>& out, std::string& reason) {
    plain_sql sql(db);
    std::vector<sql_row> rows;
    const unsigned int rv = sql.run(
        "SELECT measuree_id, measurement_number, measurement_part, COUNT(*), GROUP_CONCAT(id ORDER BY id SEPARATOR "
        "', ') FROM vg_measurements GROUP BY measuree_id, measurement_number, measurement_part HAVING COUNT(*) > 1 "
        "ORDER BY measuree_id, measurement_number, measurement_part",
        &rows);
    out.clear();
    // out has been cleared already, so a database without vg_measurements reports an empty list.
    if (rv == ER_NO_SUCH_TABLE) return 0;
    if (rv != 0) {
        reason = "looking for shared measurement numbers failed: " + sql.error();
        return 1;
    }
    std::set<long long> people;
    for (const sql_row& row : rows) people.insert(as_number(row[0]));
    const auto names = user_names(sql, people);
    for (const sql_row& row : rows)
        out.push_back(fmt::format("{} measurement {} part {}: {} rows (ids {})", name_of(names, as_number(row[0])),
                                  row[1], row[2], row[3], row[4]));
    return 0;
}

int run_renumber(db_driver& db, const cli_options& o, std::string& reason) {
    plain_sql sql(db);
    // Whose rows need new numbers: found first, so that their users' rows can
    // be locked before anything is read for the change. The station's insert
    // holds the same row, so no number is taken meanwhile.
    const char* const shared_groups =
        "SELECT DISTINCT measuree_id, measurement_number FROM vg_measurements {} GROUP BY measuree_id, "
        "measurement_number, measurement_part HAVING COUNT(*) > 1";
    std::vector<sql_row> found;
    // The {} is left empty here; the second read fills it with a WHERE on the locked people, so it
    // sees only their groups.
    const unsigned int rv = sql.run(fmt::format(shared_groups, ""), &found);
    if (rv != 0 && rv != ER_NO_SUCH_TABLE) {
        reason = "looking for shared measurement numbers failed: " + sql.error();
        return 1;
    }
    std::set<long long> people;
    for (const sql_row& row : found) people.insert(as_number(row[0]));
    if (people.empty()) {
        fmt::print("no two weighings share a measurement number; nothing was changed\n");
        std::fflush(stdout);
        return 0;
    }
    const std::string person_list = fmt::format("{}", fmt::join(people, ", "));

    // Every failure after START TRANSACTION rolls back, which makes "nothing was changed" true.
    auto fail = [&](const std::string& step) {
        reason = fmt::format("{} failed: {}; nothing was changed", step, sql.error());
        sql.run("ROLLBACK");
        return 1;
    };
    if (sql.run("START TRANSACTION") != 0) return fail("starting the transaction");
    // FOR UPDATE holds these user rows until COMMIT or ROLLBACK.
    if (sql.run(fmt::format("SELECT id FROM vg_users WHERE id IN ({}) ORDER BY id FOR UPDATE", person_list)) != 0)
        return fail("locking the measured people's rows");

    std::vector<sql_row> rows;
    // Reads every row of each affected (person, number), not only the duplicated parts, so that a
    // weighing's other parts move with it; the id order is what split_weighings expects.
    if (sql.run(fmt::format("SELECT m.id, m.measuree_id, m.measurement_number, m.measurement_part, m.measurer_id, "
                            "TO_SECONDS(m.measuring_start), TO_SECONDS(m.measuring_end) FROM vg_measurements m JOIN "
                            "({}) shared USING (measuree_id, measurement_number) ORDER BY m.id",
                            fmt::format(shared_groups, fmt::format("WHERE measuree_id IN ({})", person_list))),
                &rows) != 0)
        return fail("reading the rows that share numbers");
    std::vector<sql_row> highest;
    // New numbers start above both the highest stored number and measure_count; for example, 7 and
    // 9 give 10, 11 and so on.
    if (sql.run(
            fmt::format("SELECT p.id, GREATEST(COALESCE(MAX(m.measurement_number), 0), COALESCE(MAX(u.measure_count), "
                        "0)) FROM (SELECT DISTINCT measuree_id AS id FROM vg_measurements WHERE measuree_id IN ({})) "
                        "p LEFT JOIN vg_measurements m ON m.measuree_id = p.id LEFT JOIN vg_users u ON u.id = p.id "
                        "GROUP BY p.id",
                        person_list),
            &highest) != 0)
        return fail("reading the highest numbers");
    std::map<long long, long long> next_number;
    for (const sql_row& row : highest) next_number[as_number(row[0])] = as_number(row[1]) + 1;

    std::vector<stored_row> stored;
    for (const sql_row& row : rows)
        stored.push_back({as_number(row[0]), as_number(row[1]), as_number(row[2]), as_number(row[3]), as_number(row[4]),
                          as_number(row[5]), as_number(row[6])});
    // The pointers into stored stay valid because stored does not change after it is filled.
    std::map<std::pair<long long, long long>, std::vector<const stored_row*>> groups;  // (person, number) -> rows
    for (const stored_row& row : stored) groups[{row.measuree, row.number}].push_back(&row);

    // Every weighing but the first of its group moves, a person's in the order of their first rows.
    std::map<long long, std::vector<weighing>> moving;  // person -> weighings
    for (const auto& [key, group_rows] : groups) {
        std::vector<weighing> split = split_weighings(group_rows);
        // The first weighing of each pair keeps its number.
        for (std::size_t i = 1; i < split.size(); ++i) moving[key.first].push_back(std::move(split[i]));
    }
    std::vector<renumbering> moves;
    for (auto& [person, weighings] : moving) {
        // A person's weighings from different pairs are numbered in the order of their first row
        // ids.
        std::sort(weighings.begin(), weighings.end(),
                  [](const weighing& a, const weighing& b) { return a.rows.front()->id < b.rows.front()->id; });
        for (const weighing& w : weighings) {
            renumbering m{person, w.rows.front()->number, next_number[person]++, {}};
            for (const stored_row* row : w.rows) m.ids.push_back(row->id);
            moves.push_back(std::move(m));
        }
    }

    if (o.dry_run) {
        // A dry run builds the same moves under the lock and then releases it unchanged.
        sql.run("ROLLBACK");
    } else {
        for (const renumbering& m : moves) {
            // One UPDATE per weighing, addressed by its row ids.
            if (sql.run(fmt::format("UPDATE vg_measurements SET measurement_number = {} WHERE id IN ({})", m.new_number,
                                    fmt::join(m.ids, ", "))) != 0)
                return fail("storing the new numbers");
        }
        for (const auto& [person, weighings] : moving) {
            // measure_count goes up to the last number handed out, so the next number the station
            // takes follows the new ones.
            const long long highest_now = next_number[person] - 1;
            if (sql.run(fmt::format("UPDATE vg_users SET measure_count = {} WHERE id = {} AND measure_count < {}",
                                    highest_now, person, highest_now)) != 0)
                return fail("raising the measured people's counts");
        }
        // After a failed COMMIT it is unknown whether the changes were stored.
        if (sql.run("COMMIT") != 0) {
            reason = fmt::format(
                "committing the new numbers failed: {}; station-db renumber --dry-run shows whether they were stored",
                sql.error());
            return 1;
        }
    }

    // Names are read after the transaction has ended, and an unknown person prints as "user #id".
    const auto names = user_names(sql, people);
    const char* const prefix = o.dry_run ? "dry run: " : "";
    for (const renumbering& m : moves)
        fmt::print("{}{}: measurement {} (rows {}) -> {}\n", prefix, name_of(names, m.measuree), m.old_number,
                   fmt::join(m.ids, ", "), m.new_number);
    if (o.dry_run)
        fmt::print("dry run: {} weighing(s) would get a number of their own; nothing was changed\n", moves.size());
    else
        fmt::print("{} weighing(s) got a number of their own\n", moves.size());
    std::fflush(stdout);
    return 0;
}
