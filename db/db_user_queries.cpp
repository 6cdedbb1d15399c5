/*
 * User-table operations of db_driver. Each public method passes its body to with_retry and builds
 * a fresh db_statement inside, so every attempt binds and runs anew. It then maps the outcome to a
 * db_result code. lookup_one_row, availability and read_user_row hold the shared run-count-fetch
 * sequence, and each failure path closes its statement before returning. Writes are built to
 * survive a repeat after a lost answer. insert_user hashes once and recognises its own row on a
 * duplicate, and the measurement count is set, never added to.
 */
#include <mysqld_error.h>

#include <cstring>

#include "app/records/user_records.h"
#include "db/db_driver.h"
#include "db/db_log.h"
#include "db/db_result.h"
#include "db/db_statement.h"
#include "db/password_hash.h"
#include "db/user_cred.h"

using spdlog::level::debug;
using spdlog::level::err;
using spdlog::level::info;

namespace {

// An empty serial is sent as an empty value with a (dummy) buffer, so the
// row holds an empty serial rather than relying on how the client treats no buffer.
const unsigned char no_serial[1] = {};
// The caller's serial is used only when it is non-null and its length is non-zero. Otherwise the
// one-byte dummy goes out with length 0.
const unsigned char* serial_buffer(const unsigned char* serial, std::size_t length) {
    return length && serial ? serial : no_serial;
}

// Runs a lookup of one row: steps up to store, then the row count check
// ("<count_text>" with the count) and the fetch. 0 when a row is there.
int lookup_one_row(db_statement& st, const std::string& sql, MYSQL_BIND* params, MYSQL_BIND* results,
                   const char* count_text) {
    // run has already logged and handled its own failure. store = true is needed for num_rows.
    if (st.run(sql, params, results, true) != 0) return db_result::failure;
    const unsigned long long rows = st.num_rows();
    // For example, 0 rows logs count_text with 0 and gives unexpected_row_count (2); so do 2 rows.
    if (rows != 1) {
        st.log(err, fmt::runtime(count_text), rows);
        st.close();
        return db_result::unexpected_row_count;
    }
    if (st.fetch_expected_row() != 0) {
        st.close();
        return db_result::failure;
    }
    // On success the statement stays open with the row fetched; the caller reads the columns, then
    // closes it.
    return db_result::ok;
}

// The table's unique key on the card holder (sql/schema.sql).
const char* const card_key = "uq_users_card";

// Which unique key a duplicate hit is known only from the server's message, so its text is
// searched for the key's name.
bool names_card_key(const std::string& server_error) { return server_error.find(card_key) != std::string::npos; }

// True when the row of `username` holds exactly `stored`, the freshly salted
// hash of this insert: the row is the one an earlier attempt of it wrote.
bool holds_own_row(db_driver& driver, const std::string& username, const std::string& stored) {
    db_statement st(driver, "insert_user");
    MYSQL_BIND param[1] = {};
    bind_param_text(param[0], username.data(), username.size());
    char password[password_field_size] = {};
    column_state c;
    MYSQL_BIND res[1] = {};
    bind_result(res[0], MYSQL_TYPE_STRING, password, sizeof password, c);
    if (lookup_one_row(st, "SELECT password FROM vg_users WHERE username = ?", param, res,
                       "Expected 1 result but got {0}!") != 0)
        return false;
    // The comparison uses the fetched length. A hash cut at the buffer is in error, so it never
    // matches.
    return c.usable() && std::string(password, c.length) == stored;
}

}  // namespace

namespace {

// The row of `username` (or of the card when `serial` is set) into `user`;
// with `active_only` a disabled account's row is not found.
int read_user_row(db_statement& st, user_cont* user, const char* username, unsigned char* serial,
                  unsigned char serial_length, bool active_only) {
    {
        // Nothing runs without a key. When both keys are given, the serial is used.
        if (!username && !serial) {
            st.log(err, "The function must be called with either uname or rfid serial number");
            return db_result::failure;
        }
        MYSQL_BIND param[1] = {};
        if (serial)
            bind_param_blob(param[0], MYSQL_TYPE_TINY_BLOB, serial, serial_length);
        else
            bind_param_text(param[0], username, std::strlen(username));

        std::int32_t id = 0, measure_count = 0;
        std::uint8_t role = 0;
        // A text as long as its buffer or longer is flagged in error by fetch, so the require
        // checks below reject it.
        char uname[64] = {}, password[password_field_size] = {}, description[2049] = {}, name[128] = {},
             lastname[64] = {};
        unsigned char rfid[64] = {};
        MYSQL_TIME reg_date{}, last_login{}, created_at{}, birth{};
        // The binds point into cols and into the local buffers, so both must outlive the fetch in
        // lookup_one_row.
        result_columns cols;
        cols.bind("id", MYSQL_TYPE_LONG, &id);
        cols.bind("role", MYSQL_TYPE_TINY, &role);
        cols.bind("username", MYSQL_TYPE_STRING, uname, sizeof uname);
        cols.bind("password", MYSQL_TYPE_STRING, password, sizeof password);
        cols.bind("rfid_serial", MYSQL_TYPE_TINY_BLOB, rfid, sizeof rfid);
        cols.bind("description", MYSQL_TYPE_STRING, description, sizeof description);
        cols.bind("name", MYSQL_TYPE_STRING, name, sizeof name);
        cols.bind("lastname", MYSQL_TYPE_STRING, lastname, sizeof lastname);
        cols.bind("reg_date", MYSQL_TYPE_TIMESTAMP, &reg_date, sizeof reg_date);
        cols.bind("last_login_date", MYSQL_TYPE_TIMESTAMP, &last_login, sizeof last_login);
        cols.bind("created_at", MYSQL_TYPE_TIMESTAMP, &created_at, sizeof created_at);
        cols.bind("date_of_birth", MYSQL_TYPE_DATE, &birth, sizeof birth);
        cols.bind("measure_count", MYSQL_TYPE_LONG, &measure_count);
        // With a username and active_only this becomes "SELECT id, role, username, ... FROM
        // vg_users WHERE username = ? AND status = 1".
        const std::string sql = "SELECT " + cols.select_list() + " FROM vg_users WHERE " +
                                (serial ? "rfid_serial = ?" : "username = ?") + (active_only ? " AND status = 1" : "");

        const int rv = lookup_one_row(st, sql, param, cols.binds(), "Expected 1 result but got {0}!");
        if (rv != db_result::ok) return rv;

        // An unusable required column (text: also an empty one) is logged and
        // fails the row; the others are copied.
        bool failed = false;
        // A failed check does not stop the copy: every bad column is logged in one pass, and
        // `failed` decides the result at the end. The return value only says whether to copy the
        // column.
        auto require = [&](const char* column, const char* text, bool non_empty = false) {
            const column_state& c = cols[column];
            if (non_empty ? c.usable_non_empty() : c.usable()) return true;
            st.log(err, "{}", text);
            failed = true;
            return false;
        };
        if (require("id", "ID mustn't be NULL or ERROR!")) user->id = static_cast<std::uint32_t>(id);
        if (require("role", "Role mustn't be NULL or ERROR!")) user->role = role;
        if (require("username", "Username mustn't be NULL, ERROR or EMPTY!", true))
            user->username.assign(uname, cols["username"].length);
        // The password is only checked for usability; it is never copied into `user`.
        if (!cols["password"].usable()) {
            st.log(debug, "Failed to read password");
            failed = true;
        }
        // An error fails the row, and NULL or empty clears the serial. A length over
        // max_serial_length is logged, leaves the serial as it was and does not fail. Any other
        // length is copied.
        const column_state& card = cols["rfid_serial"];
        if (card.error) {
            st.log(err, "RFID is in error.");
            failed = true;
        } else if (card.is_null || card.length == 0) {
            st.log(debug, "RFID is NULL or EMPTY");
            std::memset(user->rfid_serial, 0, sizeof user->rfid_serial);
            user->rfid_ser_len = 0;
        } else if (card.length > user_cont::max_serial_length) {
            st.log(err, "RFID is longer than 10 Bytes which should be impossible.");
        } else {
            std::memcpy(user->rfid_serial, rfid, card.length);
            user->rfid_ser_len = static_cast<std::uint8_t>(card.length);
        }
        // Description is optional: an unusable one is skipped without failing.
        if (cols["description"].usable())
            user->description.assign(description, cols["description"].length);
        else
            st.log(debug, "Description is empty or error. Not doing anything");
        if (require("name", "Name mustn't be NULL, ERROR or EMPTY!", true))
            user->name.assign(name, cols["name"].length);
        if (require("lastname", "Lastname mustn't be NULL, ERROR or EMPTY!", true))
            user->lastname.assign(lastname, cols["lastname"].length);
        if (require("reg_date", "Reg_date mustn't be NULL or ERROR!"))
            db_driver::mysql_time_to_tm(&reg_date, &user->reg_date);
        // A NULL last login is allowed and leaves the field untouched; only an error fails.
        const column_state& last_login_column = cols["last_login_date"];
        if (last_login_column.error) {
            st.log(err, "Last_login_date mustn't be ERROR!");
            failed = true;
        } else if (last_login_column.is_null) {
            st.log(debug, "Last_login_date is NULL!");
        } else {
            db_driver::mysql_time_to_tm(&last_login, &user->last_login_date);
        }
        if (require("created_at", "Created_at date mustn't be NULL or ERROR!"))
            db_driver::mysql_time_to_tm(&created_at, &user->created_at);
        if (require("date_of_birth", "Date_of_birth mustn't be NULL or ERROR!"))
            db_driver::mysql_time_to_tm(&birth, &user->date_of_birth);
        if (require("measure_count", "Measure_count mustn't be NULL or ERROR!"))
            user->measure_count = static_cast<std::uint32_t>(measure_count);

        st.close();
        // On failure, `user` already holds every column copied before and after the bad one.
        if (failed) {
            st.log(err, "Failed to retrieve some critical data.");
            return db_result::failure;
        }
        return db_result::ok;
    }
}

}  // namespace

int db_driver::query_user_data(user_cont* user, const char* username, unsigned char* serial,
                               unsigned char serial_length) {
    // with_retry may call the lambda more than once, so each attempt builds its own statement.
    return with_retry("query_user_data", [&] {
        db_statement st(*this, "query_user_data");
        return read_user_row(st, user, username, serial, serial_length, false);
    });
}

int db_driver::query_active_user_data(user_cont* user, const char* username, unsigned char* serial,
                                      unsigned char serial_length) {
    return with_retry("query_active_user_data", [&] {
        db_statement st(*this, "query_active_user_data");
        // active_only = true adds "AND status = 1", so a disabled account gives
        // unexpected_row_count.
        return read_user_row(st, user, username, serial, serial_length, true);
    });
}

int db_driver::query_user_credentials(user_cred* cred, const char* username) {
    return with_retry("query_user_credentials", [&] {
        *cred = user_cred{};
        db_statement st(*this, "query_user_credentials");
        MYSQL_BIND param[1] = {};
        bind_param_text(param[0], username, std::strlen(username));

        // The buffers are the size of cred's fields. A usable text is shorter than its buffer and
        // terminated, so copying length + 1 bytes always fits: 63 bytes plus the terminator fill a
        // 64-byte field.
        char uname[sizeof cred->username] = {}, password[sizeof cred->password] = {};
        std::uint8_t status = 0;
        column_state c[3];
        MYSQL_BIND res[3] = {};
        bind_result(res[0], MYSQL_TYPE_STRING, uname, sizeof uname, c[0]);
        bind_result(res[1], MYSQL_TYPE_STRING, password, sizeof password, c[1]);
        // Fixed-size types ignore buffer_length, so 0 is passed.
        bind_result(res[2], MYSQL_TYPE_TINY, &status, 0, c[2]);

        const int rv = lookup_one_row(st, "SELECT username, password, status FROM vg_users WHERE username = ?", param,
                                      res, "Expected 1 result but got {0}!");
        if (rv != db_result::ok) return rv;

        bool failed = false;
        // A usable text is shorter than its buffer and terminated (db_statement::fetch).
        if (c[0].usable_non_empty())
            std::memcpy(cred->username, uname, c[0].length + 1);
        else {
            st.log(err, "Username mustn't be NULL, ERROR or EMPTY!");
            failed = true;
        }
        if (c[1].usable_non_empty())
            std::memcpy(cred->password, password, c[1].length + 1);
        else {
            st.log(err, "Password mustn't be NULL, ERROR or EMPTY!");
            failed = true;
        }
        if (c[2].usable())
            cred->status = status;
        else {
            st.log(err, "Status mustn't be NULL or ERROR!");
            failed = true;
        }
        st.close();
        if (failed) {
            st.log(err, "Failed to retrieve some critical data.");
            return db_result::failure;
        }
        return db_result::ok;
    });
}

int db_driver::query_username(std::string& out, unsigned long id) {
    return with_retry("query_username", [&] {
        db_statement st(*this, "query_username");
        // The id goes out as the signed INT parameter via as_param.
        const std::int32_t user_id = as_param(id);
        MYSQL_BIND param[1] = {};
        bind_param_long(param[0], &user_id);
        char uname[64] = {};
        column_state c;
        MYSQL_BIND res[1] = {};
        bind_result(res[0], MYSQL_TYPE_STRING, uname, sizeof uname, c);

        const int rv = lookup_one_row(st, "SELECT username FROM vg_users WHERE id = ?", param, res,
                                      "Got {0} results! Expected 1.");
        if (rv != db_result::ok) return rv;
        st.close();
        // Unlike read_user_row, an empty username is accepted here.
        if (!c.usable()) {
            st.log(err, "Username mustn't be NULL or ERROR!");
            return db_result::failure;
        }
        out.assign(uname, c.length);
        return db_result::ok;
    });
}

int db_driver::can_login_subuser(const char* username) {
    return with_retry("can_login_subuser", [&] {
        db_statement st(*this, "can_login_subuser");
        MYSQL_BIND param[1] = {};
        bind_param_text(param[0], username, std::strlen(username));
        std::uint8_t role = 0;
        column_state c;
        MYSQL_BIND res[1] = {};
        bind_result(res[0], MYSQL_TYPE_TINY, &role, 0, c);

        // Only an active account is found. Role 0 gives ok, and any other role gives role_too_high
        // (3). No row gives unexpected_row_count.
        const int rv = lookup_one_row(st, "SELECT role FROM vg_users WHERE username = ? AND status = 1", param, res,
                                      "Got {0} results! Expected 1.");
        if (rv != db_result::ok) return rv;
        st.close();
        if (!c.usable()) {
            st.log(err, "Role mustn't be NULL or ERROR!");
            return db_result::failure;
        }
        return role == 0 ? db_result::ok : db_result::role_too_high;
    });
}

namespace {

// Availability checks: 0 rows free, 1 row taken, more a broken uniqueness.
int availability(db_statement& st, const std::string& sql, MYSQL_BIND* param, const char* free_text,
                 const char* taken_text, const char* many_text) {
    // No result binds: only the stored row count matters. Logging after close works, because log
    // uses just the query name.
    if (st.run(sql, param, nullptr, true) != 0) return db_result::failure;
    const unsigned long long rows = st.num_rows();
    st.close();
    if (rows == 0) {
        st.log(info, "{}", free_text);
        return db_result::ok;
    }
    if (rows == 1) {
        st.log(info, "{}", taken_text);
        return db_result::taken;
    }
    // many_text carries a {0} placeholder for the count, hence the runtime format string.
    st.log(err, fmt::runtime(many_text), rows);
    return db_result::unexpected_row_count;
}

}  // namespace

int db_driver::is_username_available(const char* username) {
    return with_retry("is_username_available", [&] {
        db_statement st(*this, "is_username_available");
        MYSQL_BIND param[1] = {};
        bind_param_text(param[0], username, std::strlen(username));
        // Gives ok when free, taken (3) for one row, unexpected_row_count for several, and failure
        // when the query fails.
        return availability(st, "SELECT id FROM vg_users WHERE username = ?", param, "Username is available.",
                            "Username already exists!",
                            "Got {0} results!This shouldn't occur, because username should be unique!!");
    });
}

int db_driver::is_rfid_serial_available(unsigned char* serial, unsigned char length) {
    return with_retry("is_rfid_serial_available", [&] {
        db_statement st(*this, "is_rfid_serial_available");
        MYSQL_BIND param[1] = {};
        bind_param_blob(param[0], MYSQL_TYPE_TINY_BLOB, serial, length);
        return availability(st, "SELECT id FROM vg_users WHERE rfid_serial = ?", param, "RFID is available.",
                            "RFID already exists!", "Got {0} results! A card serial should belong to one user only!");
    });
}

int db_driver::insert_user(user_cont* user, const char* password) {
    // A null or empty password is refused before any statement, with unexpected_row_count (2),
    // which differs from the failure code.
    if (!password || password[0] == '\0') {
        db_driver_log.error("fnc: insert_user. Password musn't be null or empty");
        return db_result::unexpected_row_count;
    }
    std::string stored;
    if (hash_password(password, stored) != 0) {
        db_driver_log.error("fnc: insert_user. Failed to hash the password; nothing stored.");
        return db_result::failure;
    }
    // The hash is made once, so a repeat after a lost answer can recognise its own row.
    return with_retry("insert_user", [&] {
        db_statement st(*this, "insert_user");
        const std::uint8_t role = user->role;
        // Formatted as ten characters, year-month-day, for the DATE column.
        const db_time_text birth(user->date_of_birth, "%Y-%m-%d");
        MYSQL_BIND param[8] = {};
        bind_param_tiny(param[0], &role);
        bind_param_text(param[1], user->username.data(), user->username.size());
        bind_param_text(param[2], stored.data(), stored.size());
        // The serial length is clamped to max_serial_length, so a larger rfid_ser_len sends only
        // the first max_serial_length bytes.
        const std::size_t serial_length =
            user->rfid_ser_len < user_cont::max_serial_length ? user->rfid_ser_len : user_cont::max_serial_length;
        bind_param_blob(param[3], MYSQL_TYPE_TINY_BLOB, serial_buffer(user->rfid_serial, serial_length), serial_length);
        bind_param_text(param[4], user->description.data(), user->description.size());
        bind_param_text(param[5], user->name.data(), user->name.size());
        bind_param_text(param[6], user->lastname.data(), user->lastname.size());
        bind_param_text(param[7], birth.text, birth.length);
        // A duplicate key then makes run return accepted_error with the server's message, instead
        // of logging it as a failure.
        st.accept_error(ER_DUP_ENTRY);
        const int rv = st.run(
            "INSERT INTO vg_users(role, username, password, rfid_serial, description, name, lastname, "
            "date_of_birth) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            param, nullptr, false);
        if (rv == 1) return db_result::failure;
        // The own-row check comes first. A duplicate whose row holds this attempt's hash means an
        // earlier attempt succeeded, so the code falls through to success. Otherwise the message
        // decides: the card key gives taken, and any other key is the username, which gives
        // failure.
        if (rv == db_statement::accepted_error) {
            if (holds_own_row(*this, user->username, stored)) {
                st.log(info, "The user was stored before the answer to the insert was lost.");
            } else if (names_card_key(st.error_text())) {
                st.log(err, "The card is held by another user.");
                return db_result::taken;
            } else {
                st.log(err, "The user name is taken: {0}", st.error_text());
                return db_result::failure;
            }
        }
        // After an accepted duplicate, accept() has already closed the statement; closing again
        // does nothing.
        st.close();
        st.log(info, "New user added successfully.");
        return db_result::ok;
    });
}

int db_driver::update_user_rfid(unsigned long id, unsigned char* serial, unsigned char length) {
    // No affected-row check: an id with no row still gives 0. A duplicate card gives taken, and
    // any other run result (0 or 1) is passed through.
    return with_retry("update_user_rfid", [&] {
        db_statement st(*this, "update_user_rfid");
        const std::int32_t user_id = as_param(id);
        MYSQL_BIND param[2] = {};
        bind_param_blob(param[0], MYSQL_TYPE_TINY_BLOB, serial_buffer(serial, length), length);
        bind_param_long(param[1], &user_id);
        st.accept_error(ER_DUP_ENTRY);
        const int rv = st.run("UPDATE vg_users SET rfid_serial = ? WHERE id = ?", param, nullptr, false);
        if (rv == db_statement::accepted_error) {
            st.log(err, "The card is held by another user.");
            return db_result::taken;
        }
        return rv;
    });
}

// Setting the count to the number (rather than adding 1) makes a repeat of the
// statement after a lost answer change nothing.
int db_driver::increment_user_measurement_count(unsigned long id, unsigned long measurement_number) {
    // "measure_count < ?" keeps the count from ever going down. With a count of 4 and number 5,
    // the count becomes 5, and a repeat with 5 matches no row. Number 3 also leaves 4.
    return with_retry("increment_user_measurement_count", [&] {
        db_statement st(*this, "increment_user_measurement_count");
        const std::int32_t user_id = as_param(id), number = as_param(measurement_number);
        MYSQL_BIND param[3] = {};
        // The parameters follow the placeholders: the new count, the id, then the count again for
        // the comparison.
        bind_param_long(param[0], &number);
        bind_param_long(param[1], &user_id);
        bind_param_long(param[2], &number);
        return st.run("UPDATE vg_users SET measure_count = ? WHERE id = ? AND measure_count < ?", param, nullptr,
                      false);
    });
}

int db_driver::update_user_password(unsigned long id, const char* password) {
    // The same null-or-empty refusal as insert_user, also returning unexpected_row_count; the hash
    // is made once, before any attempt.
    if (!password || password[0] == '\0') {
        db_driver_log.error("fnc: update_user_password. Password musn't be null or empty");
        return db_result::unexpected_row_count;
    }
    std::string stored;
    if (hash_password(password, stored) != 0) {
        db_driver_log.error("fnc: update_user_password. Failed to hash the password; nothing stored.");
        return db_result::failure;
    }
    return with_retry("update_user_password", [&] {
        db_statement st(*this, "update_user_password");
        const std::int32_t user_id = as_param(id);
        MYSQL_BIND param[2] = {};
        bind_param_text(param[0], stored.data(), stored.size());
        bind_param_long(param[1], &user_id);
        if (st.run("UPDATE vg_users SET password = ? WHERE id = ?", param, nullptr, false) != 0)
            return db_result::failure;
        // Read before close(), because the count belongs to the statement handle. Any count other
        // than 1 is reported as a missing id.
        const my_ulonglong changed = mysql_stmt_affected_rows(st.get());
        st.close();
        if (changed != 1) {
            st.log(err, "No user with id {0}; password not replaced.", id);
            return db_result::unexpected_row_count;
        }
        st.log(info, "Password replaced.");
        return db_result::ok;
    });
}

int db_driver::query_user_id(unsigned long& id, const char* username) {
    return with_retry("query_user_id", [&] {
        db_statement st(*this, "query_user_id");
        MYSQL_BIND param[1] = {};
        bind_param_text(param[0], username, std::strlen(username));
        std::int32_t user_id = 0;
        column_state c;
        MYSQL_BIND res[1] = {};
        bind_result(res[0], MYSQL_TYPE_LONG, &user_id, 0, c);
        const int rv = lookup_one_row(st, "SELECT id FROM vg_users WHERE username = ?", param, res,
                                      "Got {0} results! Expected 1.");
        if (rv != db_result::ok) return rv;
        st.close();
        if (!c.usable()) {
            st.log(err, "ID mustn't be NULL or ERROR!");
            return db_result::failure;
        }
        // The signed INT column value is cast straight to unsigned long.
        id = static_cast<unsigned long>(user_id);
        return db_result::ok;
    });
}

int db_driver::update_user_status(unsigned long id, std::uint8_t status) {
    return with_retry("update_user_status", [&] {
        db_statement st(*this, "update_user_status");
        const std::int32_t user_id = as_param(id);
        MYSQL_BIND param[2] = {};
        // The caller's status argument is bound directly; it lives through run. The other queries
        // treat status 1 as active.
        bind_param_tiny(param[0], &status);
        bind_param_long(param[1], &user_id);
        return st.run("UPDATE vg_users SET status = ? WHERE id = ?", param, nullptr, false);
    });
}

// No row is the usual answer (the name or card is unknown, or active), so it is not logged as an error.
int db_driver::query_disabled_username(std::string& out, const char* username, unsigned char* serial,
                                       unsigned char serial_length) {
    return with_retry("query_disabled_username", [&] {
        db_statement st(*this, "query_disabled_username");
        // Both keys null fails without logging; a serial takes precedence when both are given.
        if (!username && !serial) return db_result::failure;
        MYSQL_BIND param[1] = {};
        if (serial)
            bind_param_blob(param[0], MYSQL_TYPE_TINY_BLOB, serial, serial_length);
        else
            bind_param_text(param[0], username, std::strlen(username));
        char uname[64] = {};
        column_state c;
        MYSQL_BIND res[1] = {};
        bind_result(res[0], MYSQL_TYPE_STRING, uname, sizeof uname, c);
        const std::string sql = std::string("SELECT username FROM vg_users WHERE ") +
                                (serial ? "rfid_serial = ?" : "username = ?") + " AND status <> 1";
        if (st.run(sql, param, res, true) != 0) return db_result::failure;
        // A missing row is the usual answer here, so it returns unexpected_row_count without a
        // message, leaving `out` untouched.
        if (st.num_rows() != 1) {
            st.close();
            return db_result::unexpected_row_count;
        }
        if (st.fetch_expected_row() != 0) {
            st.close();
            return db_result::failure;
        }
        st.close();
        // A NULL, cut or errored username fails silently, and `out` is left as it was.
        if (!c.usable()) return db_result::failure;
        out.assign(uname, c.length);
        return db_result::ok;
    });
}
