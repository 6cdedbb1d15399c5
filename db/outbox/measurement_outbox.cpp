/*
 * Queues measurement records in a SQLite file until the caller reports each one stored, refused or
 * removed. add writes a record under its insert key; adding a key that is already queued reports
 * the existing entry instead of making a second one. oldest and list read entries back, and
 * older_waiting tells whether an earlier entry is still waiting. stored deletes an entry and
 * remembers its run's number for run_number; refused counts refusals and reports whether the entry
 * is now held; release_held frees held entries. Every method after the constructor takes the one
 * mutex before using the file. add, stored, remove, release_held and an incurable refusal then
 * recount the waiting and held entries into the two atomics.
 */
#include "db/outbox/measurement_outbox.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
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

// The format gives 19 characters for a four-digit year, well inside the 32 bytes.
std::string time_text(const tm& time) {
    char text[32] = {};
    std::strftime(text, sizeof text, time_format, &time);
    return text;
}

// out is cleared first so the fields the format does not set stay zero. The parse succeeds only
// when strptime consumed the whole text, so trailing characters count as a failure.
bool parse_time(const std::string& text, tm& out) {
    out = tm{};
    const char* end = strptime(text.c_str(), time_format, &out);
    return end && *end == '\0';
}

// Keeps the low 32 bits: a column value outside the uint32 range wraps around instead of failing.
std::uint32_t as_u32(std::int64_t value) { return static_cast<std::uint32_t>(value); }

bool is_zero(const measurement::insert_key_type& key) {
    return std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; });
}

// The table's checks keep every key at 16 bytes.
void read_key(const sqlite_statement& st, int column, measurement::insert_key_type& key) {
    // A blob of any other length leaves key unchanged.
    const std::vector<unsigned char> bytes = st.column_blob(column);
    if (bytes.size() == key.size()) std::memcpy(key.data(), bytes.data(), key.size());
}

// "measurement 12, part 1, measuree 7", or "no number yet, ..." before the
// database has given one.
std::string describe(std::uint32_t number, std::int64_t part, std::int64_t measuree) {
    const std::string what = number == 0 ? std::string("no number yet") : fmt::format("measurement {}", number);
    return fmt::format("{}, part {}, measuree {}", what, part, measuree);
}

std::string describe(const measurement& m) { return describe(m.measurement_number, m.measurement_part, m.measuree_id); }

// A row of `oldest` or `list`: seq, the insert's columns, then NULL samples
// for `list`.
pending_measurement read_entry(const sqlite_statement& st, const char* fnc) {
    // The column order here matches the parameter order that add binds: 1–17 are the record's
    // fields, and 18–20 are attempts, held and last_error.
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
        outbox_log.error("fnc: {}. Entry {} has a start or end time that does not read back.", fnc, entry.seq);
    m.description = st.column_text(8);
    // The cast keeps only the low 8 bits of the stored value.
    m.value_length = static_cast<std::uint8_t>(st.column_int(9));
    m.value_count = as_u32(st.column_int(10));
    // A NULL column leaves values as it is, without calling decode.
    if (!st.column_is_null(11)) {
        const std::vector<unsigned char> blob = st.column_blob(11);
        decode_m_values(blob.data(), blob.size(), m.values);
    }
    m.x_val_median = st.column_real(12);
    m.x_val_avg = st.column_real(13);
    m.all_val_median = st.column_real(14);
    m.all_val_avg = st.column_real(15);
    read_key(st, 16, m.insert_key);
    read_key(st, 17, m.run_key);
    entry.attempts = static_cast<int>(st.column_int(18));
    entry.held = st.column_int(19) != 0;
    entry.last_error = st.column_text(20);
    return entry;
}

// Takes both counts from the file; the caller holds the outbox's lock. A
// failed count keeps the last ones.
void recount(sqlite3* db, std::atomic<std::size_t>& waiting, std::atomic<std::size_t>& held, const char* fnc) {
    // Counting into locals first means a failed count changes neither atomic.
    std::size_t now_waiting = 0;
    std::size_t now_held = 0;
    if (count_entries(db, now_waiting, now_held) != SQLITE_OK) {
        outbox_log.error("fnc: {}. Failed to count the entries: {}", fnc, sqlite3_errmsg(db));
        return;
    }
    waiting.store(now_waiting);
    held.store(now_held);
}

// synchronous=NORMAL while it lives, FULL again after.
class relaxed_sync {
public:
    explicit relaxed_sync(sqlite3* db_) : db(db_) { sqlite_run(db, "PRAGMA synchronous=NORMAL"); }
    // Restoring in the destructor puts FULL back on every return path of stored, the error returns
    // included.
    ~relaxed_sync() { sqlite_run(db, "PRAGMA synchronous=FULL"); }
    relaxed_sync(const relaxed_sync&) = delete;
    relaxed_sync& operator=(const relaxed_sync&) = delete;

private:
    sqlite3* db;
};

}  // namespace

// sqlite3_close_v2 defers the actual close until every statement on the handle is finalized.
void measurement_outbox::closer::operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }

// open_outbox_file supplies the handle and both starting counts; release and reset move the handle
// under this class's closer.
measurement_outbox::measurement_outbox(const std::string& path) : file_path(path) {
    opened_outbox opened = open_outbox_file(path);
    db.reset(opened.db.release());
    pending_count.store(opened.waiting);
    held_count.store(opened.held);
}

measurement_outbox::~measurement_outbox() = default;

// Gives m an insert key if it has none, so the caller's record changes. If making the key fails,
// the key is reset to {} and nothing is queued. Returns 0 on success, also for an entry that was
// queued already, and 1 on failure; seq then receives the entry's seq.
int measurement_outbox::add(measurement& m, std::int64_t* seq) {
    static_assert(sizeof m.insert_key == row_key_size);
    if (!m.has_insert_key() && make_row_key(m.insert_key) != 0) {
        m.insert_key = {};
        outbox_log.error("fnc: add. Failed to make the row's key; the record ({}) is not queued.", describe(m));
        return 1;
    }
    try {
        // The samples are encoded before the lock is taken, so the mutex is not held while they
        // are copied.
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
        st.bind_blob(17, m.run_key.data(), m.run_key.size());
        // A new entry starts with 0 attempts, not held, and an empty error.
        st.bind_int(18, 0);
        st.bind_int(19, 0);
        st.bind_text(20, "");
        int rv = st.step();
        // A returned row carries the new entry's seq. A finish with no row means no row was
        // inserted, which the branch below handles as a key already queued.
        const bool added = rv == SQLITE_ROW;
        std::int64_t at = added ? st.column_int(0) : 0;
        // The row is on disk once the statement has run to its end.
        while (rv == SQLITE_ROW) rv = st.step();
        if (rv != SQLITE_DONE) {
            outbox_log.error("fnc: add. Failed to queue the record ({}): {}", describe(m), sqlite3_errmsg(db.get()));
            return 1;
        }
        // A duplicate insert key counts as success: the existing entry's seq is looked up and
        // returned instead.
        if (!added) {
            sqlite_statement existing(db.get(), outbox_sql::seq_of_key);
            existing.bind_blob(1, m.insert_key.data(), m.insert_key.size());
            if (existing.step() != SQLITE_ROW) {
                outbox_log.error("fnc: add. The record ({}) is queued already, but its entry is not found: {}",
                                 describe(m), sqlite3_errmsg(db.get()));
                return 1;
            }
            at = existing.column_int(0);
            outbox_log.info("fnc: add. Entry {} ({}) is queued already.", at, describe(m));
        }
        recount(db.get(), pending_count, held_count, "add");
        if (seq) *seq = at;
        if (added)
            outbox_log.info("fnc: add. Queued entry {} ({}); {} waiting.", at, describe(m), pending_count.load());
        return 0;
    } catch (const std::exception& e) {
        outbox_log.error("fnc: add. Failed to queue the record ({}): {}", describe(m), e.what());
        return 1;
    }
}

// Returns nullopt both when the queue is empty and on any failure, so the result alone does not
// tell the two apart.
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
        return read_entry(st, "oldest");
    } catch (const std::exception& e) {
        outbox_log.error("fnc: oldest. Failed to read the oldest entry: {}", e.what());
        return std::nullopt;
    }
}

bool measurement_outbox::older_waiting(std::int64_t seq) {
    std::lock_guard<std::mutex> hold(lock);
    sqlite_statement st(db.get(), outbox_sql::older_waiting);
    st.bind_int(1, seq);
    if (st.step() != SQLITE_ROW) {
        // Not knowing, the record waits its turn rather than overtake.
        outbox_log.error("fnc: older_waiting. Failed to look for entries older than {}: {}", seq,
                         sqlite3_errmsg(db.get()));
        return true;
    }
    // Any nonzero value in the single column means an earlier entry is still waiting.
    return st.column_int(0) != 0;
}

// Remembering the run's number and deleting the entry share one transaction and are committed
// together. Each error returns 1 before the commit.
int measurement_outbox::stored(std::int64_t seq, const measurement& m) {
    std::lock_guard<std::mutex> hold(lock);
    // Taking a stored entry off need not reach the disk at once: lost to a
    // crash, the entry comes back, and its insert key finds its row stored.
    // The next synced write carries it to the disk (the log is written in order).
    const relaxed_sync relaxed(db.get());
    sqlite_transaction change(db.get());
    if (change.status() != SQLITE_OK) {
        outbox_log.error("fnc: stored. Failed to take entry {} off the queue: {}", seq, sqlite3_errmsg(db.get()));
        return 1;
    }
    // A run is remembered only when it has a nonzero run key and a number other than 0. It is
    // stored with the current wall-clock time from std::time.
    if (!is_zero(m.run_key) && m.measurement_number != 0) {
        sqlite_statement remember(db.get(), outbox_sql::remember_run);
        remember.bind_blob(1, m.run_key.data(), m.run_key.size());
        remember.bind_int(2, m.measuree_id);
        remember.bind_int(3, m.measurement_number);
        remember.bind_int(4, std::time(nullptr));
        if (remember.step() != SQLITE_DONE) {
            outbox_log.error("fnc: stored. Failed to remember the number {} of entry {}'s run: {}",
                             m.measurement_number, seq, sqlite3_errmsg(db.get()));
            return 1;
        }
    }
    sqlite_statement remove(db.get(), outbox_sql::remove);
    remove.bind_int(1, seq);
    if (remove.step() != SQLITE_DONE) {
        outbox_log.error("fnc: stored. Failed to take entry {} off the queue: {}", seq, sqlite3_errmsg(db.get()));
        return 1;
    }
    if (change.commit() != SQLITE_OK) {
        outbox_log.error("fnc: stored. Failed to take entry {} off the queue: {}", seq, sqlite3_errmsg(db.get()));
        return 1;
    }
    recount(db.get(), pending_count, held_count, "stored");
    outbox_log.debug("fnc: stored. Entry {} ({}) is stored; {} waiting.", seq, describe(m), pending_count.load());
    return 0;
}

// Returns 0 for an all-zero run key, for a run that has no remembered number, and for a failed
// read.
std::uint32_t measurement_outbox::run_number(const measurement::insert_key_type& run_key) {
    if (is_zero(run_key)) return 0;
    std::lock_guard<std::mutex> hold(lock);
    sqlite_statement st(db.get(), outbox_sql::run_number);
    st.bind_blob(1, run_key.data(), run_key.size());
    const int rv = st.step();
    if (rv == SQLITE_ROW) return as_u32(st.column_int(0));
    if (rv != SQLITE_DONE)
        outbox_log.error("fnc: run_number. Failed to read the numbers of stored runs: {}", sqlite3_errmsg(db.get()));
    return 0;
}

// Unlike stored, this deletes the entry without remembering its run's number.
int measurement_outbox::remove(std::int64_t seq) {
    std::lock_guard<std::mutex> hold(lock);
    sqlite_statement st(db.get(), outbox_sql::remove);
    st.bind_int(1, seq);
    if (st.step() != SQLITE_DONE) {
        outbox_log.error("fnc: remove. Failed to take entry {} off the queue: {}", seq, sqlite3_errmsg(db.get()));
        return 1;
    }
    recount(db.get(), pending_count, held_count, "remove");
    outbox_log.debug("fnc: remove. Entry {} is off the queue; {} waiting.", seq, pending_count.load());
    return 0;
}

// Returns whether the entry is held after this call, and false on any failure. An incurable
// refusal that returns a row is settled by refuse_incurable, which counts it and recounts the
// entries. Every other case goes through refuse.
bool measurement_outbox::refused(std::int64_t seq, const std::string& error, bool incurable) {
    std::lock_guard<std::mutex> hold(lock);
    if (incurable) {
        sqlite_statement st(db.get(), outbox_sql::refuse_incurable);
        st.bind_int(1, seq);
        st.bind_text(2, error);
        st.bind_int(3, hold_after);
        int rv = st.step();
        if (rv == SQLITE_ROW) {
            // The returned row gives, in order, the held flag, the attempt count, and the number,
            // part and measuree used in the log lines.
            const bool held_now = st.column_int(0) != 0;
            const std::int64_t attempts = st.column_int(1);
            const std::string what = describe(as_u32(st.column_int(2)), st.column_int(3), st.column_int(4));
            while (rv == SQLITE_ROW) rv = st.step();
            if (rv != SQLITE_DONE) {
                outbox_log.error("fnc: refused. Failed to count a refusal of entry {}: {}", seq,
                                 sqlite3_errmsg(db.get()));
                return false;
            }
            recount(db.get(), pending_count, held_count, "refused");
            // Only the refusal that holds an entry finds it waiting, so this is said once.
            if (held_now)
                outbox_log.error("fnc: refused. Entry {} ({}) is held after {} refusals: {}", seq, what, attempts,
                                 error);
            else
                outbox_log.warn("fnc: refused. Entry {} ({}) was refused ({} of {}): {}", seq, what, attempts,
                                hold_after, error);
            return held_now;
        }
        if (rv != SQLITE_DONE) {
            outbox_log.error("fnc: refused. Failed to count a refusal of entry {}: {}", seq, sqlite3_errmsg(db.get()));
            return false;
        }
        // Held already, or gone: only the reason is kept.
    }
    sqlite_statement st(db.get(), outbox_sql::refuse);
    st.bind_int(1, seq);
    st.bind_text(2, error);
    int rv = st.step();
    // held_now is the held flag that refuse returns; no returned row gives false.
    const bool held_now = rv == SQLITE_ROW && st.column_int(0) != 0;
    while (rv == SQLITE_ROW) rv = st.step();
    if (rv != SQLITE_DONE) {
        outbox_log.error("fnc: refused. Failed to keep why entry {} was not stored: {}", seq, sqlite3_errmsg(db.get()));
        return false;
    }
    outbox_log.debug("fnc: refused. Entry {} was not stored: {}", seq, error);
    return held_now;
}

// A failure partway through gives an empty vector, not the rows read so far.
std::vector<pending_measurement> measurement_outbox::list() {
    std::vector<pending_measurement> entries;
    try {
        std::lock_guard<std::mutex> hold(lock);
        sqlite_statement st(db.get(), outbox_sql::list);
        int rv = st.step();
        for (; rv == SQLITE_ROW; rv = st.step()) entries.push_back(read_entry(st, "list"));
        if (rv != SQLITE_DONE) {
            outbox_log.error("fnc: list. Failed to read the entries: {}", sqlite3_errmsg(db.get()));
            entries.clear();
        }
    } catch (const std::exception& e) {
        outbox_log.error("fnc: list. Failed to read the entries: {}", e.what());
        entries.clear();
    }
    return entries;
}

std::size_t measurement_outbox::release_held() {
    std::lock_guard<std::mutex> hold(lock);
    sqlite_statement st(db.get(), outbox_sql::release_held);
    if (st.step() != SQLITE_DONE) {
        outbox_log.error("fnc: release_held. Failed to release the held entries: {}", sqlite3_errmsg(db.get()));
        return 0;
    }
    // sqlite3_changes counts the rows that the one release statement changed, and that count is
    // taken as the number released.
    const auto released = static_cast<std::size_t>(sqlite3_changes(db.get()));
    recount(db.get(), pending_count, held_count, "release_held");
    outbox_log.info("fnc: release_held. Released {} held entries; {} waiting.", released, pending_count.load());
    return released;
}

// Recounts from the file without changing any entry, replacing both atomics unless the count
// fails.
void measurement_outbox::refresh_counts() {
    std::lock_guard<std::mutex> hold(lock);
    recount(db.get(), pending_count, held_count, "refresh_counts");
}
