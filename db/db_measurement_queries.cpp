#include <mysqld_error.h>

#include <cstring>
#include <memory>
#include <new>

#include "app/user_records.h"
#include "db/db_driver.h"
#include "db/db_statement.h"
#include "db/m_values_codec.h"
#include "db/row_key.h"
#include "measuring/measurement.h"
#include "measuring/measurement_header.h"

using spdlog::level::debug;
using spdlog::level::err;
using spdlog::level::info;

namespace {

std::int32_t as_param(unsigned long value) { return static_cast<std::int32_t>(value); }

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

// The integer and double columns shared by the single and continuous reads.
struct measurement_row {
    std::int32_t id = 0, number = 0, measuree = 0, measurer = 0, length = 0, count = 0, part = 0;
    MYSQL_TIME start{}, end{};
    double x_median = 0, x_avg = 0, all_median = 0, all_avg = 0;
};

}  // namespace

int db_driver::insert_measurement(measurement* m) {
    const std::vector<unsigned char> blob = encode_m_values(m->values);
    unsigned char key[row_key_size];
    if (make_row_key(key) != 0) {
        spdlog::error("db_driver.cpp - fnc: insert_measurement. Failed to make the row's key; nothing stored.");
        return 1;
    }
    bool repeat = false;
    return with_reconnect("insert_measurement", [&] {
        const bool first_attempt = !repeat;
        repeat = true;
        db_statement st(*this, "insert_measurement");
        const std::int32_t number = as_param(m->measurement_number), measuree = as_param(m->measuree_id),
                           measurer = as_param(m->measurer_id), length = as_param(m->measuring_length),
                           count = as_param(m->value_count), part = as_param(m->measurement_part);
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
        bind_param_long(param[8], &count);
        // No samples store an empty blob, not NULL.
        bind_param_blob(param[9], MYSQL_TYPE_MEDIUM_BLOB, blob.empty() ? no_samples : blob.data(), blob.size());
        bind_param_double(param[10], &m->x_val_median);
        bind_param_double(param[11], &m->x_val_avg);
        bind_param_double(param[12], &m->all_val_median);
        bind_param_double(param[13], &m->all_val_avg);
        bind_param_long(param[14], &part);
        bind_param_blob(param[15], MYSQL_TYPE_TINY_BLOB, key, sizeof key);
        st.accept_error(ER_DUP_ENTRY);
        const int rv = st.run(
            "INSERT INTO vg_measurements(measurement_number, measuree_id, measurer_id, measuring_length, "
            "measuring_start, measuring_end, description, value_length, value_count, m_values, x_val_median, "
            "x_val_avg, all_val_median, all_val_avg, measurement_part, insert_key) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?)",
            param, nullptr, false);
        if (rv == 1) return 1;
        // The key is the table's only unique column the insert sets.
        if (rv == db_statement::accepted_error) {
            if (first_attempt) {
                st.log(err, "The row's random key is taken: {0}", st.error_text());
                return 1;
            }
            st.log(info, "The measurement was stored before the answer to the insert was lost.");
        }
        st.close();
        st.log(info, "Measurement added successfully.");
        return 0;
    });
}

namespace {

// query_measurement, with or without the samples: without them the server is
// asked for NULL in place of the blob, so no sample leaves the server.
int read_measurement(db_driver& driver, const char* fnc, measurement* m, unsigned long id, bool with_samples) {
    return driver.with_reconnect(fnc, [&] {
        db_statement st(driver, fnc);
        const std::int32_t wanted = as_param(id);
        MYSQL_BIND param[1] = {};
        bind_param_long(param[0], &wanted);

        measurement_row r;
        char description[2049] = {};
        std::uint8_t value_length = 0;
        MYSQL_TIME created_at{};
        column_state c[17];
        MYSQL_BIND res[17] = {};
        bind_result(res[0], MYSQL_TYPE_LONG, &r.id, 0, c[0]);
        bind_result(res[1], MYSQL_TYPE_LONG, &r.number, 0, c[1]);
        bind_result(res[2], MYSQL_TYPE_LONG, &r.measuree, 0, c[2]);
        bind_result(res[3], MYSQL_TYPE_LONG, &r.measurer, 0, c[3]);
        bind_result(res[4], MYSQL_TYPE_LONG, &r.length, 0, c[4]);
        bind_result(res[5], MYSQL_TYPE_TIMESTAMP, &r.start, sizeof r.start, c[5]);
        bind_result(res[6], MYSQL_TYPE_TIMESTAMP, &r.end, sizeof r.end, c[6]);
        bind_result(res[7], MYSQL_TYPE_STRING, description, sizeof description, c[7]);
        bind_result(res[8], MYSQL_TYPE_TINY, &value_length, 0, c[8]);
        bind_result(res[9], MYSQL_TYPE_LONG, &r.count, 0, c[9]);
        // The samples have no buffer here: the fetch reports their length and
        // they are then fetched straight into the record, sized to the blob.
        bind_result(res[10], MYSQL_TYPE_MEDIUM_BLOB, nullptr, 0, c[10]);
        bind_result(res[11], MYSQL_TYPE_DOUBLE, &r.x_median, 0, c[11]);
        bind_result(res[12], MYSQL_TYPE_DOUBLE, &r.x_avg, 0, c[12]);
        bind_result(res[13], MYSQL_TYPE_DOUBLE, &r.all_median, 0, c[13]);
        bind_result(res[14], MYSQL_TYPE_DOUBLE, &r.all_avg, 0, c[14]);
        bind_result(res[15], MYSQL_TYPE_TIMESTAMP, &created_at, sizeof created_at, c[15]);
        bind_result(res[16], MYSQL_TYPE_LONG, &r.part, 0, c[16]);

        const std::string sql = std::string(
                                    "SELECT id, measurement_number, measuree_id, measurer_id, measuring_length, "
                                    "measuring_start, measuring_end, description, value_length, value_count, ") +
                                (with_samples ? "m_values" : "NULL") +
                                ", x_val_median, x_val_avg, all_val_median, all_val_avg, created_at, "
                                "measurement_part FROM vg_measurements WHERE id = ?";
        if (st.run(sql, param, res, true) != 0) return 1;
        const unsigned long long rows = st.num_rows();
        if (rows != 1) {
            st.log(err, "Expected 1 result but got {0}!", rows);
            return 2;
        }
        if (st.fetch_expected_row() != 0) return 1;

        // The blob's own truncation (no buffer) is expected; anything else is a real error.
        const bool samples_present = !c[10].is_null;
        const unsigned long blob_length = c[10].length;
        bool samples_usable = samples_present;
        const std::size_t sample_count = blob_length / 8;
        if (samples_present && sample_count > 0) {
            const std::size_t first = m->values.size();
            try {
                m->values.resize(first + sample_count);
            } catch (const std::bad_alloc&) {
                st.log(err, "Failed to allocated buffer for values");
                return 1;
            }
            column_state blob_state;
            MYSQL_BIND blob{};
            bind_result(blob, MYSQL_TYPE_MEDIUM_BLOB, m->values.data() + first, sample_count * 8, blob_state);
            if (mysql_stmt_fetch_column(st.get(), &blob, 10, 0) != 0) {
                m->values.resize(first);
                samples_usable = false;
            } else {
                decode_m_values_in_place(m->values.data() + first, sample_count);
            }
        }

        row_checks check{st};
        if (check.require(c[0], "ID mustn't be NULL or ERROR!")) m->id = static_cast<std::uint32_t>(r.id);
        if (check.require(c[1], "measurement_number mustn't be NULL or ERROR!"))
            m->measurement_number = static_cast<std::uint32_t>(r.number);
        if (check.require(c[2], "measuree_id mustn't be NULL or ERROR!"))
            m->measuree_id = static_cast<std::uint32_t>(r.measuree);
        if (check.require(c[3], "measurer_id mustn't be NULL or ERROR!"))
            m->measurer_id = static_cast<std::uint32_t>(r.measurer);
        if (c[4].usable())
            m->measuring_length = static_cast<std::uint32_t>(r.length);
        else
            st.log(debug, "measuring_length is NULL or ERROR!");
        if (check.require(c[5], "measuring_start mustn't be NULL or ERROR!"))
            db_driver::mysql_time_to_tm(&r.start, &m->measuring_start);
        if (check.require(c[6], "measuring_end mustn't be NULL or ERROR!"))
            db_driver::mysql_time_to_tm(&r.end, &m->measuring_end);
        if (c[7].usable())
            m->description.assign(description, c[7].length);
        else {
            st.log(debug, "description is NULL or ERROR");
            m->description.clear();
        }
        m->value_length = 8;
        if (c[9].usable())
            m->value_count = static_cast<std::uint32_t>(r.count);
        else {
            st.log(debug, "value_count is NULL or ERROR!");
            m->value_count = static_cast<std::uint32_t>(blob_length / 8);
        }
        if (!samples_usable && with_samples)
            st.log(info, "m_values is NULL or ERROR! This is accaptable, but shouldn't occur");
        if (check.require(c[11], "x_val_median mustn't be NULL or ERROR!")) m->x_val_median = r.x_median;
        if (check.require(c[12], "x_val_avg mustn't be NULL or ERROR!")) m->x_val_avg = r.x_avg;
        if (check.require(c[13], "all_val_median mustn't be NULL or ERROR!")) m->all_val_median = r.all_median;
        if (check.require(c[14], "all_val_avg mustn't be NULL or ERROR!")) m->all_val_avg = r.all_avg;
        if (c[15].usable())
            db_driver::mysql_time_to_tm(&created_at, &m->created_at);
        else
            st.log(debug, "created_at is NULL or ERROR!");
        if (check.require(c[16], "measurement_part mustn't be NULL or ERROR!"))
            m->measurement_part = static_cast<std::uint32_t>(r.part);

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
    return with_reconnect("query_continuous_measurement", [&] {
        db_statement st(*this, "query_continuous_measurement");
        const std::int32_t number = as_param(measurement_number), measuree = as_param(measuree_id);
        MYSQL_BIND param[2] = {};
        bind_param_long(param[0], &number);
        bind_param_long(param[1], &measuree);

        measurement_row r;
        column_state c[13];
        MYSQL_BIND res[13] = {};
        bind_result(res[0], MYSQL_TYPE_LONG, &r.id, 0, c[0]);
        bind_result(res[1], MYSQL_TYPE_LONG, &r.number, 0, c[1]);
        bind_result(res[2], MYSQL_TYPE_LONG, &r.measuree, 0, c[2]);
        bind_result(res[3], MYSQL_TYPE_LONG, &r.measurer, 0, c[3]);
        bind_result(res[4], MYSQL_TYPE_LONG, &r.length, 0, c[4]);
        bind_result(res[5], MYSQL_TYPE_TIMESTAMP, &r.start, sizeof r.start, c[5]);
        bind_result(res[6], MYSQL_TYPE_TIMESTAMP, &r.end, sizeof r.end, c[6]);
        bind_result(res[7], MYSQL_TYPE_LONG, &r.count, 0, c[7]);
        bind_result(res[8], MYSQL_TYPE_DOUBLE, &r.x_median, 0, c[8]);
        bind_result(res[9], MYSQL_TYPE_DOUBLE, &r.x_avg, 0, c[9]);
        bind_result(res[10], MYSQL_TYPE_DOUBLE, &r.all_median, 0, c[10]);
        bind_result(res[11], MYSQL_TYPE_DOUBLE, &r.all_avg, 0, c[11]);
        bind_result(res[12], MYSQL_TYPE_LONG, &r.part, 0, c[12]);

        if (st.run("SELECT id, measurement_number, measuree_id, measurer_id, measuring_length, measuring_start, "
                   "measuring_end, value_count, x_val_median, x_val_avg, all_val_median, all_val_avg, "
                   "measurement_part FROM vg_measurements WHERE measurement_number = ? AND measuree_id = ?",
                   param, res, true) != 0)
            return 1;

        row_checks check{st};
        int rv;
        while ((rv = st.fetch()) != 1 && rv != MYSQL_NO_DATA) {
            measurement part;
            if (check.require(c[0], "ID mustn't be NULL or ERROR!")) part.id = static_cast<std::uint32_t>(r.id);
            if (check.require(c[1], "measurement_number mustn't be NULL or ERROR!"))
                part.measurement_number = static_cast<std::uint32_t>(r.number);
            if (check.require(c[2], "measuree_id mustn't be NULL or ERROR!"))
                part.measuree_id = static_cast<std::uint32_t>(r.measuree);
            if (check.require(c[3], "measurer_id mustn't be NULL or ERROR!"))
                part.measurer_id = static_cast<std::uint32_t>(r.measurer);
            if (c[4].usable())
                part.measuring_length = static_cast<std::uint32_t>(r.length);
            else
                st.log(debug, "measuring_length is NULL or ERROR!");
            if (check.require(c[5], "measuring_start mustn't be NULL or ERROR!"))
                mysql_time_to_tm(&r.start, &part.measuring_start);
            if (check.require(c[6], "measuring_end mustn't be NULL or ERROR!"))
                mysql_time_to_tm(&r.end, &part.measuring_end);
            if (c[7].usable())
                part.value_count = static_cast<std::uint32_t>(r.count);
            else
                st.log(debug, "value_count is NULL or ERROR but that isn't important in continuous measurement.");
            if (check.require(c[8], "x_val_median mustn't be NULL or ERROR!")) part.x_val_median = r.x_median;
            if (check.require(c[9], "x_val_avg mustn't be NULL or ERROR!")) part.x_val_avg = r.x_avg;
            if (check.require(c[10], "all_val_median mustn't be NULL or ERROR!")) part.all_val_median = r.all_median;
            if (check.require(c[11], "all_val_avg mustn't be NULL or ERROR!")) part.all_val_avg = r.all_avg;
            if (check.require(c[12], "measurement_part mustn't be NULL or ERROR!"))
                part.measurement_part = static_cast<std::uint32_t>(r.part);
            part.value_length = 8;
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
    return with_reconnect("is_measurement_continuous", [&] {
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
    return with_reconnect("query_measurement_headers", [&] {
        db_statement st(*this, "query_measurement_headers");
        const std::int32_t measuree = as_param(user->id);
        MYSQL_BIND param[1] = {};
        bind_param_long(param[0], &measuree);
        std::int32_t id = 0, number = 0, measuree_id = 0;
        MYSQL_TIME start{};
        column_state c[4];
        MYSQL_BIND res[4] = {};
        bind_result(res[0], MYSQL_TYPE_LONG, &id, 0, c[0]);
        bind_result(res[1], MYSQL_TYPE_LONG, &number, 0, c[1]);
        bind_result(res[2], MYSQL_TYPE_TIMESTAMP, &start, sizeof start, c[2]);
        bind_result(res[3], MYSQL_TYPE_LONG, &measuree_id, 0, c[3]);

        if (st.run("SELECT id, measurement_number, measuring_start, measuree_id FROM vg_measurements WHERE "
                   "measuree_id = ? AND status = 1 AND measurement_part = 1 ORDER BY created_at DESC",
                   param, res, true) != 0)
            return 1;
        const unsigned long long rows = st.num_rows();
        if (rows == 0) {
            st.log(info, "No rows fetched from stored from DB. Assuming that user has no measurements yet.");
            return 0;
        }
        st.log(info, "Fetched {0} headers.", rows);
        user->measurement_headers.clear();
        user->measurement_headers.reserve(rows);

        row_checks check{st};
        int rv;
        while ((rv = st.fetch()) != 1 && rv != MYSQL_NO_DATA) {
            auto header = std::make_unique<measurement_header>();
            if (check.require(c[0], "Measurement ID mustn't be NULL or ERROR!"))
                header->id = static_cast<std::uint32_t>(id);
            if (check.require(c[1], "Measuring number mustn't be NULL or ERROR!"))
                header->measurement_number = static_cast<std::uint32_t>(number);
            if (check.require(c[2], "Measuring start mustn't be NULL or ERROR!"))
                mysql_time_to_tm(&start, &header->measuring_start);
            if (check.require(c[3], "Measuree_id mustn't be NULL or ERROR!"))
                header->measuree_id = static_cast<std::uint32_t>(measuree_id);
            user->measurement_headers.push_back(std::move(header));
        }
        st.close();
        if (check.failed) {
            st.log(err, "Failed to retrieve some critical data.");
            return 1;
        }
        return 0;
    });
}
