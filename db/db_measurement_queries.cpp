#include <errmsg.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <mysqld_error.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "app/records/measurement.h"
#include "app/records/measurement_header.h"
#include "app/records/user_records.h"
#include "db/db_driver.h"
#include "db/db_log.h"
#include "db/db_result.h"
#include "db/db_statement.h"
#include "db/m_values_codec.h"
#include "db/measurement_parts.h"
#include "db/row_key.h"

using spdlog::level::debug;
using spdlog::level::err;
using spdlog::level::info;

namespace {

std::uint32_t as_field(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// Logs "<column> mustn't be NULL or ERROR!" at error level and marks the row failed.
struct row_checks {
    const db_statement& st;
    bool failed = false;
    bool require(const column_state& c, const char* text) {
        if (c.usable()) return true;
        st.log(err, "{}", text);
        failed = true;
        return false;
    }
};

// The count rises to `number` (never falls), then the transaction commits.
// COMMIT goes as a command of its own: a cluster node that aborts the
// transaction for a conflicting write from another node reports the abort
// at the start of the client's next command, so a COMMIT sent in the same
// batch as the UPDATE would answer OK for a transaction already rolled back.
int raise_count_and_commit(db_driver& driver, std::int32_t measuree, std::int32_t number) {
    if (driver.run_plain("raise_measure_count",
                         fmt::format("UPDATE vg_users SET measure_count = {0} WHERE id = {1} AND measure_count < {0}",
                                     number, measuree)) != 0)
        return db_result::failure;
    return driver.run_plain("commit_measurement", "COMMIT");
}

}  // namespace

int db_driver::run_plain(const char* fnc, const std::string& sql, std::vector<std::vector<long long>>* rows) {
    MYSQL* db = handle();
    if (!db) {
        db_driver_log.error("fnc: {0}. Not connected; \"{1}\" not run.", fnc, sql);
        return db_result::failure;
    }
    if (rows) rows->clear();
    int rv = db_result::ok;
    auto failed = [&] {
        note_client_error(mysql_errno(db));
        note_failure(mysql_errno(db), mysql_error(db));
        db_driver_log.error("fnc: {0}. \"{1}\" failed ({2}): {3}", fnc, sql, mysql_errno(db), mysql_error(db));
        rv = db_result::failure;
    };
    if (mysql_real_query(db, sql.data(), sql.size()) != 0) {
        failed();
        return rv;
    }
    // Every result of the batch is read, so the connection is ready for the next query.
    for (;;) {
        MYSQL_RES* result = mysql_store_result(db);
        if (result) {
            std::vector<long long> first;
            if (MYSQL_ROW values = mysql_fetch_row(result))
                for (unsigned int i = 0; i < mysql_num_fields(result); ++i)
                    first.push_back(values[i] ? std::strtoll(values[i], nullptr, 10) : 0);
            if (rows) rows->push_back(std::move(first));
            mysql_free_result(result);
        } else if (mysql_field_count(db) != 0) {
            failed();
            break;
        }
        const int next = mysql_next_result(db);
        if (next < 0) break;
        if (next > 0) {
            failed();
            break;
        }
    }
    if (rv == db_result::ok && lose_answer_after_execute && lose_answer_after_execute(fnc)) {
        note_client_error(CR_SERVER_LOST);
        note_failure(CR_SERVER_LOST, "lost answer (test)");
        db_driver_log.error("fnc: {0}. \"{1}\" lost its answer.", fnc, sql);
        rv = db_result::failure;
    }
    return rv;
}

int db_driver::insert_measurement(measurement* m) {
    const std::vector<unsigned char> blob = encode_m_values(m->values);
    // A record that already has its key may have reached the server before:
    // finding its row then means it is stored.
    const bool key_sent_before = m->has_insert_key();
    static_assert(sizeof m->insert_key == row_key_size);
    if (!key_sent_before && make_row_key(m->insert_key) != 0) {
        db_driver_log.error("fnc: insert_measurement. Failed to make the row's key; nothing stored.");
        return 1;
    }
    const std::uint32_t number_before = m->measurement_number;
    bool repeat = false;
    return with_retry("insert_measurement", [&] {
        // A repeat starts over: the number an attempt rolled back is not the row's.
        m->measurement_number = number_before;
        const int rv = store_in_transaction(m, blob, repeat || key_sent_before);
        repeat = true;
        if (rv != db_result::ok) {
            const query_failure kept = failure;
            if (handle()) mysql_rollback(handle());
            failure = kept;
            m->measurement_number = number_before;
        }
        return rv;
    });
}

int db_driver::store_in_transaction(measurement* m, const std::vector<unsigned char>& blob, bool key_sent_before) {
    // Few round trips: the statements before and after the row go as one
    // text batch each (integers and hex only), the row itself as a prepared
    // statement. The session reads committed data (set when it connects):
    // once the person's row is ours, the reads after it see what other
    // stations committed meanwhile, not a snapshot from before the wait.
    // Holding the person's row serialises every store for that person, on
    // this station and on every other.
    const std::int32_t measuree = as_param(m->measuree_id);
    std::string batch = fmt::format(
        "START TRANSACTION; SELECT measure_count FROM vg_users WHERE id = {0} FOR UPDATE; "
        "SELECT COALESCE(MAX(measurement_number), 0) FROM vg_measurements WHERE measuree_id = {0}",
        measuree);
    if (key_sent_before)
        batch += fmt::format("; SELECT measurement_number FROM vg_measurements WHERE insert_key = X'{:02X}'",
                             fmt::join(m->insert_key, ""));
    std::vector<std::vector<long long>> rows;
    if (run_plain("insert_measurement", batch, &rows) != 0) return db_result::failure;
    if (rows.size() != (key_sent_before ? 3u : 2u) || rows[1].empty()) {
        db_driver_log.error("fnc: insert_measurement. The batch before the row gave {0} results.", rows.size());
        return db_result::failure;
    }
    // A person the users table does not hold still gets a number of their own.
    const long long count = rows[0].empty() ? 0 : rows[0][0], highest = rows[1][0];
    if (key_sent_before && !rows[2].empty()) {
        m->measurement_number = as_field(static_cast<std::int32_t>(rows[2][0]));
        db_driver_log.info(
            "fnc: insert_measurement. The measurement was stored by an earlier insert whose answer was lost.");
        return raise_count_and_commit(*this, measuree, static_cast<std::int32_t>(rows[2][0]));
    }
    if (m->measurement_number == 0)
        m->measurement_number = as_field(static_cast<std::int32_t>(std::max(count, highest) + 1));

    db_statement st(*this, "insert_measurement");
    const std::int32_t number = as_param(m->measurement_number), measurer = as_param(m->measurer_id),
                       length = as_param(m->measuring_length), value_count = as_param(m->value_count),
                       part = as_param(m->measurement_part);
    const std::uint8_t value_length = m->value_length;
    const db_time_text start(m->measuring_start, "%Y-%m-%d %H:%M:%S");
    const db_time_text end(m->measuring_end, "%Y-%m-%d %H:%M:%S");
    static const unsigned char no_samples[1] = {};

    MYSQL_BIND param[16] = {};
    bind_param_long(param[0], &number);
    bind_param_long(param[1], &measuree);
    bind_param_long(param[2], &measurer);
    bind_param_long(param[3], &length);
    bind_param_text(param[4], start.text, start.length);
    bind_param_text(param[5], end.text, end.length);
    bind_param_text(param[6], m->description.data(), m->description.size());
    bind_param_tiny(param[7], &value_length);
    bind_param_long(param[8], &value_count);
    // No samples store an empty blob, not NULL.
    bind_param_blob(param[9], MYSQL_TYPE_MEDIUM_BLOB, blob.empty() ? no_samples : blob.data(), blob.size());
    bind_param_double(param[10], &m->x_val_median);
    bind_param_double(param[11], &m->x_val_avg);
    bind_param_double(param[12], &m->all_val_median);
    bind_param_double(param[13], &m->all_val_avg);
    bind_param_long(param[14], &part);
    bind_param_blob(param[15], MYSQL_TYPE_TINY_BLOB, m->insert_key.data(), m->insert_key.size());
    st.accept_error(ER_DUP_ENTRY);
    const int rv = st.run(
        "INSERT INTO vg_measurements(measurement_number, measuree_id, measurer_id, measuring_length, "
        "measuring_start, measuring_end, description, value_length, value_count, m_values, x_val_median, "
        "x_val_avg, all_val_median, all_val_avg, measurement_part, insert_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?)",
        param, nullptr, false);
    if (rv == 1) return 1;
    if (rv == db_statement::accepted_error) {
        note_failure(ER_DUP_ENTRY, st.error_text().c_str());
        // The key was looked up under the person's lock, so a taken key is a
        // random clash (a new key may try again), and a taken number and part
        // is a record that must not be stored beside the other.
        if (st.error_text().find("insert_key") != std::string::npos) {
            st.log(err, "The row's random key is taken: {0}", st.error_text());
            m->insert_key = {};
        } else {
            st.log(err, "Measurement {0} part {1} of measuree {2} is stored already: {3}", m->measurement_number,
                   m->measurement_part, m->measuree_id, st.error_text());
        }
        return 1;
    }
    st.close();
    if (raise_count_and_commit(*this, measuree, number) != 0) return 1;
    st.log(info, "Measurement added successfully.");
    return 0;
}

namespace {

// Reads vg_measurements rows into measurement records: binds the columns by
// name and copies them with their checks, in SELECT-list order. A single
// measurement also has its description, value length, samples and creation
// time; the parts of a continuous one are read without them.
class measurement_reader {
public:
    enum class columns { part, single, single_without_samples };

    explicit measurement_reader(columns which)
        : single(which != columns::part), with_samples(which == columns::single) {
        cols.bind("id", MYSQL_TYPE_LONG, &id);
        cols.bind("measurement_number", MYSQL_TYPE_LONG, &number);
        cols.bind("measuree_id", MYSQL_TYPE_LONG, &measuree);
        cols.bind("measurer_id", MYSQL_TYPE_LONG, &measurer);
        cols.bind("measuring_length", MYSQL_TYPE_LONG, &length);
        cols.bind("measuring_start", MYSQL_TYPE_TIMESTAMP, &start, sizeof start);
        cols.bind("measuring_end", MYSQL_TYPE_TIMESTAMP, &end, sizeof end);
        if (single) {
            cols.bind("description", MYSQL_TYPE_STRING, description, sizeof description);
            cols.bind("value_length", MYSQL_TYPE_TINY, &value_length);
        }
        cols.bind("value_count", MYSQL_TYPE_LONG, &count);
        // The samples have no buffer here: the fetch reports their length and
        // read_samples then fetches them straight into the record, sized to the
        // blob. Without samples the server is asked for NULL in their place, so
        // no sample leaves the server.
        if (single) cols.bind("m_values", MYSQL_TYPE_MEDIUM_BLOB, nullptr, 0, with_samples ? "m_values" : "NULL");
        cols.bind("x_val_median", MYSQL_TYPE_DOUBLE, &x_median);
        cols.bind("x_val_avg", MYSQL_TYPE_DOUBLE, &x_avg);
        cols.bind("all_val_median", MYSQL_TYPE_DOUBLE, &all_median);
        cols.bind("all_val_avg", MYSQL_TYPE_DOUBLE, &all_avg);
        if (single) cols.bind("created_at", MYSQL_TYPE_TIMESTAMP, &created_at, sizeof created_at);
        cols.bind("measurement_part", MYSQL_TYPE_LONG, &part);
    }

    std::string select(const char* where) const {
        return "SELECT " + cols.select_list() + " FROM vg_measurements WHERE " + where;
    }
    MYSQL_BIND* binds() { return cols.binds(); }

    // Appends the fetched row's samples to `m`; 1 when they do not fit in memory.
    int read_samples(db_statement& st, measurement& m) {
        // The blob's own truncation (no buffer) is expected; anything else is a real error.
        const column_state& blob_column = cols["m_values"];
        samples_usable = !blob_column.is_null;
        blob_length = blob_column.length;
        const std::size_t sample_count = blob_length / 8;
        if (!samples_usable || sample_count == 0) return 0;
        const std::size_t first = m.values.size();
        try {
            m.values.resize(first + sample_count);
        } catch (const std::bad_alloc&) {
            st.log(err, "Failed to allocated buffer for values");
            return 1;
        }
        column_state blob_state;
        MYSQL_BIND blob{};
        bind_result(blob, MYSQL_TYPE_MEDIUM_BLOB, m.values.data() + first, sample_count * 8, blob_state);
        if (mysql_stmt_fetch_column(st.get(), &blob, cols.index("m_values"), 0) != 0) {
            m.values.resize(first);
            samples_usable = false;
        } else {
            decode_m_values_in_place(m.values.data() + first, sample_count);
        }
        return 0;
    }

    // Copies the fetched row into `m`; an unusable required column is logged
    // and fails the row, an optional one is logged and skipped.
    void copy(const db_statement& st, row_checks& check, measurement& m) const {
        if (check.require(cols["id"], "ID mustn't be NULL or ERROR!")) m.id = as_field(id);
        if (check.require(cols["measurement_number"], "measurement_number mustn't be NULL or ERROR!"))
            m.measurement_number = as_field(number);
        if (check.require(cols["measuree_id"], "measuree_id mustn't be NULL or ERROR!"))
            m.measuree_id = as_field(measuree);
        if (check.require(cols["measurer_id"], "measurer_id mustn't be NULL or ERROR!"))
            m.measurer_id = as_field(measurer);
        if (cols["measuring_length"].usable())
            m.measuring_length = as_field(length);
        else
            st.log(debug, "measuring_length is NULL or ERROR!");
        if (check.require(cols["measuring_start"], "measuring_start mustn't be NULL or ERROR!"))
            db_driver::mysql_time_to_tm(&start, &m.measuring_start);
        if (check.require(cols["measuring_end"], "measuring_end mustn't be NULL or ERROR!"))
            db_driver::mysql_time_to_tm(&end, &m.measuring_end);
        if (single) {
            const column_state& text = cols["description"];
            if (text.usable())
                m.description.assign(description, text.length);
            else {
                st.log(debug, "description is NULL or ERROR");
                m.description.clear();
            }
        }
        m.value_length = 8;
        if (cols["value_count"].usable())
            m.value_count = as_field(count);
        else if (single) {
            st.log(debug, "value_count is NULL or ERROR!");
            m.value_count = static_cast<std::uint32_t>(blob_length / 8);
        } else {
            st.log(debug, "value_count is NULL or ERROR but that isn't important in continuous measurement.");
        }
        if (with_samples && !samples_usable)
            st.log(info, "m_values is NULL or ERROR! This is accaptable, but shouldn't occur");
        if (check.require(cols["x_val_median"], "x_val_median mustn't be NULL or ERROR!")) m.x_val_median = x_median;
        if (check.require(cols["x_val_avg"], "x_val_avg mustn't be NULL or ERROR!")) m.x_val_avg = x_avg;
        if (check.require(cols["all_val_median"], "all_val_median mustn't be NULL or ERROR!"))
            m.all_val_median = all_median;
        if (check.require(cols["all_val_avg"], "all_val_avg mustn't be NULL or ERROR!")) m.all_val_avg = all_avg;
        if (single) {
            if (cols["created_at"].usable())
                db_driver::mysql_time_to_tm(&created_at, &m.created_at);
            else
                st.log(debug, "created_at is NULL or ERROR!");
        }
        if (check.require(cols["measurement_part"], "measurement_part mustn't be NULL or ERROR!"))
            m.measurement_part = as_field(part);
    }

private:
    const bool single, with_samples;
    result_columns cols;
    std::int32_t id = 0, number = 0, measuree = 0, measurer = 0, length = 0, count = 0, part = 0;
    MYSQL_TIME start{}, end{}, created_at{};
    double x_median = 0, x_avg = 0, all_median = 0, all_avg = 0;
    char description[2049] = {};
    std::uint8_t value_length = 0;  // fetched, not used: a sample is always 8 bytes
    bool samples_usable = false;
    unsigned long blob_length = 0;
};

int read_measurement(db_driver& driver, const char* fnc, measurement* m, unsigned long id, bool with_samples) {
    return driver.with_retry(fnc, [&] {
        db_statement st(driver, fnc);
        const std::int32_t wanted = as_param(id);
        MYSQL_BIND param[1] = {};
        bind_param_long(param[0], &wanted);
        measurement_reader row(with_samples ? measurement_reader::columns::single
                                            : measurement_reader::columns::single_without_samples);

        if (st.run(row.select("id = ?"), param, row.binds(), true) != 0) return 1;
        const unsigned long long rows = st.num_rows();
        if (rows != 1) {
            st.log(err, "Expected 1 result but got {0}!", rows);
            return 2;
        }
        if (st.fetch_expected_row() != 0) return 1;
        if (row.read_samples(st, *m) != 0) return 1;

        row_checks check{st};
        row.copy(st, check, *m);
        st.close();
        if (check.failed) {
            st.log(err, "Failed to retrieve some critical data.");
            return 1;
        }
        return 0;
    });
}

}  // namespace

int db_driver::query_measurement(measurement* m, unsigned long id) {
    return read_measurement(*this, "query_measurement", m, id, true);
}

int db_driver::query_measurement_without_samples(measurement* m, unsigned long id) {
    return read_measurement(*this, "query_measurement_without_samples", m, id, false);
}

int db_driver::query_continuous_measurement(std::vector<measurement>& out, unsigned long measurement_number,
                                            unsigned long measuree_id) {
    return with_retry("query_continuous_measurement", [&] {
        db_statement st(*this, "query_continuous_measurement");
        const std::int32_t number = as_param(measurement_number), measuree = as_param(measuree_id);
        MYSQL_BIND param[2] = {};
        bind_param_long(param[0], &number);
        bind_param_long(param[1], &measuree);
        measurement_reader row(measurement_reader::columns::part);

        if (st.run(row.select("measurement_number = ? AND measuree_id = ?"), param, row.binds(), true) != 0) return 1;

        row_checks check{st};
        int rv;
        while ((rv = st.fetch()) != 1 && rv != MYSQL_NO_DATA) {
            measurement part;
            row.copy(st, check, part);
            out.push_back(std::move(part));
        }
        st.log(debug, "breaking with {0}", rv);
        st.close();
        if (check.failed) {
            st.log(err, "Failed to retrieve some critical data.");
            return 1;
        }
        return 0;
    });
}

int db_driver::is_measurement_continuous(unsigned long measurement_number, unsigned long measuree_id) {
    return with_retry("is_measurement_continuous", [&] {
        db_statement st(*this, "is_measurement_continuous");
        const std::int32_t number = as_param(measurement_number), measuree = as_param(measuree_id);
        MYSQL_BIND param[2] = {};
        bind_param_long(param[0], &number);
        bind_param_long(param[1], &measuree);
        std::int32_t count = 0;
        column_state c;
        MYSQL_BIND res[1] = {};
        bind_result(res[0], MYSQL_TYPE_LONG, &count, 0, c);

        if (st.run("SELECT COUNT(id) FROM vg_measurements WHERE measurement_number = ? AND measuree_id = ?", param, res,
                   true) != 0)
            return 1;
        const unsigned long long rows = st.num_rows();
        if (rows != 1) {
            st.log(err, "Expected 1 result but got {0}!", rows);
            return 2;
        }
        if (st.fetch_expected_row() != 0) return 1;
        st.close();
        if (!c.usable()) {
            st.log(err, "Count mustn't be NULL or ERROR!");
            return 1;
        }
        if (count > 1) return 0;
        return count == 1 ? 9 : 1;
    });
}

int db_driver::query_measurement_headers(user_cont* user) {
    std::vector<std::size_t> in_parts;  // the headers of measurements stored in several parts
    const int listed = with_retry("query_measurement_headers", [&] {
        in_parts.clear();
        db_statement st(*this, "query_measurement_headers");
        const std::int32_t measuree = as_param(user->id);
        MYSQL_BIND param[2] = {};
        bind_param_long(param[0], &measuree);
        bind_param_long(param[1], &measuree);
        std::int32_t id = 0, number = 0, measuree_id = 0;
        MYSQL_TIME start{};
        double median = 0;
        std::int32_t parts = 0;
        result_columns cols;
        cols.bind("id", MYSQL_TYPE_LONG, &id, 0, "h.id");
        cols.bind("measurement_number", MYSQL_TYPE_LONG, &number, 0, "h.measurement_number");
        cols.bind("measuring_start", MYSQL_TYPE_TIMESTAMP, &start, sizeof start, "h.measuring_start");
        cols.bind("measuree_id", MYSQL_TYPE_LONG, &measuree_id, 0, "h.measuree_id");
        cols.bind("median", MYSQL_TYPE_DOUBLE, &median, 0, "g.median");
        cols.bind("parts", MYSQL_TYPE_LONG, &parts, 0, "g.parts");

        // Part 1 of each measurement, with the median of a single one (its
        // weight) and the number of parts, from one pass over the person's rows.
        if (st.run("SELECT " + cols.select_list() +
                       " FROM vg_measurements h JOIN (SELECT measurement_number, AVG(all_val_median) AS median, "
                       "COUNT(*) AS parts "
                       "FROM vg_measurements WHERE measuree_id = ? AND status = 1 GROUP BY measurement_number) g "
                       "ON g.measurement_number = h.measurement_number "
                       "WHERE h.measuree_id = ? AND h.status = 1 AND h.measurement_part = 1 "
                       "ORDER BY h.created_at DESC",
                   param, cols.binds(), true) != 0)
            return 1;
        const unsigned long long rows = st.num_rows();
        if (rows == 0) {
            st.log(info, "No rows fetched from stored from DB. Assuming that user has no measurements yet.");
            return 0;
        }
        st.log(info, "Fetched {0} headers.", rows);
        user->measurement_headers.clear();
        // A hint only; on a 32-bit station the row count is wider than a size.
        if (rows <= std::numeric_limits<std::size_t>::max())
            user->measurement_headers.reserve(static_cast<std::size_t>(rows));

        row_checks check{st};
        int rv;
        while ((rv = st.fetch()) != 1 && rv != MYSQL_NO_DATA) {
            auto header = std::make_unique<measurement_header>();
            if (check.require(cols["id"], "Measurement ID mustn't be NULL or ERROR!")) header->id = as_field(id);
            if (check.require(cols["measurement_number"], "Measuring number mustn't be NULL or ERROR!"))
                header->measurement_number = as_field(number);
            if (check.require(cols["measuring_start"], "Measuring start mustn't be NULL or ERROR!"))
                mysql_time_to_tm(&start, &header->measuring_start);
            if (check.require(cols["measuree_id"], "Measuree_id mustn't be NULL or ERROR!"))
                header->measuree_id = as_field(measuree_id);
            if (check.require(cols["median"], "Median mustn't be NULL or ERROR!")) header->median = median;
            if (cols["parts"].usable() && parts > 1) in_parts.push_back(user->measurement_headers.size());
            user->measurement_headers.push_back(std::move(header));
        }
        st.close();
        if (check.failed) {
            st.log(err, "Failed to retrieve some critical data.");
            return 1;
        }
        return 0;
    });
    if (listed != db_result::ok) return listed;
    // A weighing stored in parts weighs the median of all its samples, which
    // only the samples themselves can give.
    for (const std::size_t index : in_parts) {
        measurement_header& header = *user->measurement_headers[index];
        std::vector<measurement> stored;
        if (query_parts_with_samples(*this, stored, header.measurement_number, header.measuree_id) != db_result::ok) {
            db_driver_log.error("fnc: query_measurement_headers. The samples of measurement {0} cannot be read.",
                                header.measurement_number);
            return db_result::failure;
        }
        measurement joined;
        measurement::prepare_continuous_to_picked(stored, &joined);
        if (!stored.empty()) header.median = joined.all_val_median;
    }
    return db_result::ok;
}
