/*
 * Keeps each user name's login failure record in vg_login_failures: how long a name stays locked,
 * recording one more failure, and clearing a name's record. Recording a failure runs as one
 * transaction: rows untouched for too long are deleted and the name's row is made sure to exist,
 * then it is read FOR UPDATE together with the server's time, passed through
 * login_limit::after_failure, written back and committed. Times are read as seconds since the
 * epoch and written as microseconds since it. Each public method runs its work inside with_retry,
 * so the lambda resets its outputs before doing anything.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include "db/db_driver.h"
#include "db/db_result.h"
#include "db/db_statement.h"
#include "db/login_limit.h"

// The guessing limit's table holds UTC times (DATETIME, no time zone in the
// way), read and written as seconds since the epoch by plain date arithmetic.

namespace {

using spdlog::level::err;

// Quoted so it can be spliced straight into SQL text.
constexpr const char* epoch = "'1970-01-01'";

std::string seconds_of(const char* column) {
    // Divides the microsecond difference to get fractional seconds, e.g. a column at 00:00:01.5 on
    // the epoch day gives 1.5; a NULL column gives NULL.
    return fmt::format("TIMESTAMPDIFF(MICROSECOND, {0}, {1}) / 1000000", epoch, column);
}

// A time parameter: microseconds since the epoch, or NULL.
struct time_param {
    long long microseconds = 0;
    // Starts at 1 so an absent time binds NULL, and the UPDATE's epoch plus INTERVAL NULL then
    // stores NULL.
    my_bool is_null = 1;
    explicit time_param(const std::optional<double>& seconds) {
        if (!seconds) return;
        // Rounds to whole microseconds, e.g. 2.5 seconds gives 2500000.
        microseconds = std::llround(*seconds * 1e6);
        is_null = 0;
    }
    // The bind points into this object, so it must outlive the statement's run.
    void bind(MYSQL_BIND& b) {
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &microseconds;
        b.is_null = &is_null;
    }
};

// The name's row exists after this, so the read below can hold it; rows
// untouched for a day go first.
int make_row(db_driver& driver, const char* username) {
    // A row's age is the later of its two times, with COALESCE standing in whichever one is NULL;
    // a row with both NULL compares as NULL and is kept.
    if (driver.run_plain("record_login_failure",
                         fmt::format("DELETE FROM vg_login_failures WHERE GREATEST(COALESCE(first_failure, "
                                     "locked_until), COALESCE(locked_until, first_failure)) < UTC_TIMESTAMP(3) - "
                                     "INTERVAL {0} SECOND",
                                     static_cast<long long>(login_limit::forgotten_after_s))) != 0)
        return db_result::failure;
    db_statement st(driver, "record_login_failure");
    MYSQL_BIND param[1] = {};
    bind_param_text(param[0], username, std::strlen(username));
    // The no-op update makes an existing row succeed instead of failing on the duplicate key.
    return st.run("INSERT INTO vg_login_failures (username) VALUES (?) ON DUPLICATE KEY UPDATE failures = failures",
                  param, nullptr, false);
}

// The name's record, its row held until the transaction ends, and the server's time.
int read_row(db_driver& driver, const char* username, login_limit::record& r, double& now) {
    db_statement st(driver, "record_login_failure");
    MYSQL_BIND param[1] = {};
    bind_param_text(param[0], username, std::strlen(username));
    std::int32_t failures = 0, locks = 0;
    double first = 0, until = 0;
    result_columns cols;
    cols.bind("failures", MYSQL_TYPE_LONG, &failures);
    cols.bind("locks", MYSQL_TYPE_LONG, &locks);
    const std::string first_s = seconds_of("first_failure"), until_s = seconds_of("locked_until"),
                      now_s = seconds_of("UTC_TIMESTAMP(3)");
    cols.bind("first_failure", MYSQL_TYPE_DOUBLE, &first, 0, first_s.c_str());
    cols.bind("locked_until", MYSQL_TYPE_DOUBLE, &until, 0, until_s.c_str());
    cols.bind("now", MYSQL_TYPE_DOUBLE, &now, 0, now_s.c_str());
    if (st.run("SELECT " + cols.select_list() + " FROM vg_login_failures WHERE username = ? FOR UPDATE", param,
               cols.binds(), true) != 0)
        return db_result::failure;
    // Exactly one row is expected, because make_row created or kept it earlier in the same
    // transaction.
    if (st.num_rows() != 1 || st.fetch_expected_row() != 0) {
        st.log(err, "The row of the name was not there to read.");
        st.close();
        return db_result::failure;
    }
    st.close();
    // first_failure and locked_until may be NULL and become nullopt below; these three may not.
    if (!cols["failures"].usable() || !cols["locks"].usable() || !cols["now"].usable()) {
        st.log(err, "Failures, locks and the time mustn't be NULL or ERROR!");
        return db_result::failure;
    }
    r.failures = failures;
    r.locks = locks;
    r.first_failure = cols["first_failure"].usable() ? std::optional<double>(first) : std::nullopt;
    r.locked_until = cols["locked_until"].usable() ? std::optional<double>(until) : std::nullopt;
    return db_result::ok;
}

// Parameters follow the order of the placeholders: failures, first time, locks, lock end, name.
int write_row(db_driver& driver, const char* username, const login_limit::record& r) {
    db_statement st(driver, "record_login_failure");
    const std::int32_t failures = r.failures, locks = r.locks;
    time_param first(r.first_failure), until(r.locked_until);
    MYSQL_BIND param[5] = {};
    bind_param_long(param[0], &failures);
    first.bind(param[1]);
    bind_param_long(param[2], &locks);
    until.bind(param[3]);
    bind_param_text(param[4], username, std::strlen(username));
    return st.run(fmt::format("UPDATE vg_login_failures SET failures = ?, first_failure = {0} + INTERVAL ? "
                              "MICROSECOND, locks = ?, locked_until = {0} + INTERVAL ? MICROSECOND WHERE username = ?",
                              epoch),
                  param, nullptr, false);
}

}  // namespace

int db_driver::query_login_lock(const char* username, double& seconds_left) {
    return with_retry("query_login_lock", [&] {
        seconds_left = 0;
        db_statement st(*this, "query_login_lock");
        MYSQL_BIND param[1] = {};
        bind_param_text(param[0], username, std::strlen(username));
        double left = 0;
        column_state c;
        MYSQL_BIND res[1] = {};
        bind_result(res[0], MYSQL_TYPE_DOUBLE, &left, 0, c);
        // Only a lock still in force gives a row, so an expired or missing lock leaves
        // seconds_left at 0.
        if (st.run("SELECT TIMESTAMPDIFF(MICROSECOND, UTC_TIMESTAMP(3), locked_until) / 1000000 FROM "
                   "vg_login_failures WHERE username = ? AND locked_until > UTC_TIMESTAMP(3)",
                   param, res, true) != 0)
            return db_result::failure;
        if (st.num_rows() == 0) return db_result::ok;
        if (st.fetch_expected_row() != 0 || !c.usable()) {
            st.close();
            return db_result::failure;
        }
        st.close();
        seconds_left = left;
        return db_result::ok;
    });
}

int db_driver::record_login_failure(const char* username, login_failure& out) {
    return with_retry("record_login_failure", [&] {
        out = {};
        login_limit::record r;
        double now = 0;
        int rv = run_plain("record_login_failure", "START TRANSACTION");
        if (rv == db_result::ok) rv = make_row(*this, username);
        if (rv == db_result::ok) rv = read_row(*this, username, r, now);
        if (rv == db_result::ok) {
            const login_limit::record next = login_limit::after_failure(r, now);
            rv = write_row(*this, username, next);
            // A new lock is detected by after_failure raising the lock count, and its length comes
            // from the new count.
            out.locked_now = next.locks != r.locks;
            out.lock_s = out.locked_now ? login_limit::lock_length_s(next.locks) : 0;
        }
        // COMMIT on its own: a cluster node reports a conflict that aborted
        // the transaction only at the start of the next command.
        if (rv == db_result::ok) rv = run_plain("record_login_failure", "COMMIT");
        if (rv != db_result::ok) {
            // failure is saved across the rollback and restored, so it still describes the error
            // that ended the transaction; out is emptied so a failed attempt reports no lock.
            const query_failure kept = failure;
            if (handle()) mysql_rollback(handle());
            failure = kept;
            out = {};
        }
        return rv;
    });
}

int db_driver::clear_login_failures(const char* username, bool* had_any) {
    return with_retry("clear_login_failures", [&] {
        db_statement st(*this, "clear_login_failures");
        MYSQL_BIND param[1] = {};
        bind_param_text(param[0], username, std::strlen(username));
        const int rv = st.run("DELETE FROM vg_login_failures WHERE username = ?", param, nullptr, false);
        // had_any may be null; it is set true only when a row was actually deleted.
        if (rv == db_result::ok && had_any) *had_any = mysql_stmt_affected_rows(st.get()) > 0;
        return rv;
    });
}
