#include "db/outbox/measurement_outbox.h"

#include <sqlite3.h>
#include <time.h>

#include <cstring>
#include <ctime>
#include <exception>
#include <vector>

#include "db/m_values_codec.h"
#include "db/outbox/outbox_file.h"
#include "db/outbox/outbox_log.h"
#include "db/outbox/outbox_sql.h"
#include "db/outbox/sqlite_statement.h"
#include "db/row_key.h"

namespace {

// As the database's measuring_start and measuring_end are written: local time.
constexpr const char* time_format = "%Y-%m-%d %H:%M:%S";

std::string time_text(const tm& time) {
    char text[32] = {};
    std::strftime(text, sizeof text, time_format, &time);
    return text;
}

bool parse_time(const std::string& text, tm& out) {
    out = tm{};
    const char* end = strptime(text.c_str(), time_format, &out);
    return end && *end == '\0';
}

std::uint32_t as_u32(std::int64_t value) { return static_cast<std::uint32_t>(value); }

}  // namespace

void measurement_outbox::closer::operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }

measurement_outbox::measurement_outbox(const std::string& path) : file_path(path) {
    opened_outbox opened = open_outbox_file(path);
    db.reset(opened.db.release());
    pending_count.store(opened.pending);
}

measurement_outbox::~measurement_outbox() = default;

int measurement_outbox::add(measurement& m) {
    static_assert(sizeof m.insert_key == row_key_size);
    if (!m.has_insert_key() && make_row_key(m.insert_key) != 0) {
        m.insert_key = {};
        outbox_log.error("fnc: add. Failed to make the row's key; measurement {} of measuree {} is not queued.",
                         m.measurement_number, m.measuree_id);
        return 1;
    }
    try {
        const std::vector<unsigned char> blob = encode_m_values(m.values);

        std::lock_guard<std::mutex> hold(lock);
        sqlite_statement st(db.get(), outbox_sql::insert);
        st.bind_int(1, m.measurement_number);
        st.bind_int(2, m.measurement_part);
        st.bind_int(3, m.measuree_id);
        st.bind_int(4, m.measurer_id);
        st.bind_int(5, m.measuring_length);
        st.bind_text(6, time_text(m.measuring_start));
        st.bind_text(7, time_text(m.measuring_end));
        st.bind_text(8, m.description);
        st.bind_int(9, m.value_length);
        st.bind_int(10, m.value_count);
        st.bind_blob(11, blob.data(), blob.size());
        st.bind_real(12, m.x_val_median);
        st.bind_real(13, m.x_val_avg);
        st.bind_real(14, m.all_val_median);
        st.bind_real(15, m.all_val_avg);
        st.bind_blob(16, m.insert_key.data(), m.insert_key.size());
        if (st.step() != SQLITE_DONE) {
            outbox_log.error("fnc: add. Failed to queue measurement {} (part {}) of measuree {}: {}",
                             m.measurement_number, m.measurement_part, m.measuree_id, sqlite3_errmsg(db.get()));
            return 1;
        }
        if (sqlite3_changes(db.get()) == 0) {
            outbox_log.info("fnc: add. Measurement {} (part {}) of measuree {} is queued already.",
                            m.measurement_number, m.measurement_part, m.measuree_id);
            return 0;
        }
        const std::size_t waiting = pending_count.fetch_add(1) + 1;
        outbox_log.info("fnc: add. Queued measurement {} (part {}) of measuree {}; {} waiting.", m.measurement_number,
                        m.measurement_part, m.measuree_id, waiting);
        return 0;
    } catch (const std::exception& e) {
        outbox_log.error("fnc: add. Failed to queue measurement {} of measuree {}: {}", m.measurement_number,
                         m.measuree_id, e.what());
        return 1;
    }
}

std::optional<pending_measurement> measurement_outbox::oldest() {
    try {
        std::lock_guard<std::mutex> hold(lock);
        sqlite_statement st(db.get(), outbox_sql::oldest);
        const int rv = st.step();
        if (rv == SQLITE_DONE) return std::nullopt;
        if (rv != SQLITE_ROW) {
            outbox_log.error("fnc: oldest. Failed to read the oldest entry: {}", sqlite3_errmsg(db.get()));
            return std::nullopt;
        }
        pending_measurement entry;
        entry.seq = st.column_int(0);
        measurement& m = entry.record;
        m.measurement_number = as_u32(st.column_int(1));
        m.measurement_part = as_u32(st.column_int(2));
        m.measuree_id = as_u32(st.column_int(3));
        m.measurer_id = as_u32(st.column_int(4));
        m.measuring_length = as_u32(st.column_int(5));
        // A time that does not read back stays zero; the entry is still worth storing.
        if (!parse_time(st.column_text(6), m.measuring_start) || !parse_time(st.column_text(7), m.measuring_end))
            outbox_log.error("fnc: oldest. Entry {} has a start or end time that does not read back.", entry.seq);
        m.description = st.column_text(8);
        m.value_length = static_cast<std::uint8_t>(st.column_int(9));
        m.value_count = as_u32(st.column_int(10));
        const std::vector<unsigned char> blob = st.column_blob(11);
        decode_m_values(blob.data(), blob.size(), m.values);
        m.x_val_median = st.column_real(12);
        m.x_val_avg = st.column_real(13);
        m.all_val_median = st.column_real(14);
        m.all_val_avg = st.column_real(15);
        // The table's check keeps every key at 16 bytes.
        const std::vector<unsigned char> key = st.column_blob(16);
        if (key.size() == m.insert_key.size()) std::memcpy(m.insert_key.data(), key.data(), key.size());
        return entry;
    } catch (const std::exception& e) {
        outbox_log.error("fnc: oldest. Failed to read the oldest entry: {}", e.what());
        return std::nullopt;
    }
}

int measurement_outbox::remove(std::int64_t seq) {
    std::lock_guard<std::mutex> hold(lock);
    sqlite_statement st(db.get(), outbox_sql::remove);
    st.bind_int(1, seq);
    if (st.step() != SQLITE_DONE) {
        outbox_log.error("fnc: remove. Failed to take entry {} off the queue: {}", seq, sqlite3_errmsg(db.get()));
        return 1;
    }
    if (sqlite3_changes(db.get()) > 0) {
        const std::size_t waiting = pending_count.fetch_sub(1) - 1;
        outbox_log.debug("fnc: remove. Entry {} is off the queue; {} waiting.", seq, waiting);
    }
    return 0;
}

std::uint32_t measurement_outbox::highest_number(std::uint32_t measuree_id) {
    std::lock_guard<std::mutex> hold(lock);
    sqlite_statement st(db.get(), outbox_sql::highest_number);
    st.bind_int(1, measuree_id);
    if (st.step() != SQLITE_ROW) {
        outbox_log.error("fnc: highest_number. Failed to read the queued numbers of measuree {}: {}", measuree_id,
                         sqlite3_errmsg(db.get()));
        return 0;
    }
    return st.column_is_null(0) ? 0 : as_u32(st.column_int(0));
}
