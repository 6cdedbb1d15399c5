#pragma once
#include <mysql.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/db_driver_conf.h"
#include "db/db_hosts.h"

class user_cont;
struct user_cred;
class measurement;

// The station's only access to the MariaDB server. Every query runs one
// server-side prepared statement from start to end and reports an int code:
//   0 success (availability checks: available; sub-user check: allowed)
//   1 failure (statement, NULL/ERROR column, allocation, missing argument)
//   2 unexpected row count; also insert_user without a password
//   3 value taken (availability checks) or role too high (sub-user check)
//   9 the measurement has exactly one part (is_measurement_continuous)
// Never throws. Not thread-safe: one thread at a time (see the event handler's
// lock-out while a measuring run is under way).
//
// The settings' host may list several servers (the nodes of a replicated
// cluster): the driver connects to the first that answers, in order, each
// within the connect timeout. A statement that fails because the connection
// was lost (client errors 2006, 2013, 2055) makes the driver reconnect once
// through the list, the lost host last, and run the whole query again; a
// second failure reports as usual. A lost answer can follow a write the
// server committed, so every write is safe to run twice. A query the server
// refuses for now (is_conflict: a deadlock or a cluster's certification
// conflict, a lock wait timeout, a node not ready) is rolled back and run
// again on a fresh transaction after a short jittered pause, a few times
// (a node not ready is left for the next host of the list).
// Every statement has the settings' query_timeout as its read and write
// timeout; a query that failed after that long is not run again (the server
// holding it would hold the repeat too).
class db_driver {
public:
    // Connects with the settings, applying defaults to empty/zero fields
    // ("localhost", "pi", "quartzite", "vagora", 3306; empty socket = none).
    explicit db_driver(db_driver_conf* conf);
    // Connects with exactly these arguments (no defaults); for tests and tools.
    db_driver(const char* host, const char* user, const char* password, const char* database, unsigned int port,
              const char* socket, unsigned long clientflags);
    ~db_driver();
    db_driver(const db_driver&) = delete;
    db_driver& operator=(const db_driver&) = delete;

    bool is_open() const { return opened; }
    // Why the last connect failed, in the client library's words (with the
    // TLS mode where that was the cause); empty after a good connect.
    const std::string& connect_error() const { return connect_failure; }

    // Logs the statement's error and closes it.
    void handle_stmt_error(MYSQL_STMT* stmt);
    // Copies the date and time of `in` into `out`; other fields of `out` stay.
    static void mysql_time_to_tm(const MYSQL_TIME* in, tm* out);

    // ---- users (vg_users)
    // By card serial when `serial` is given (it wins over `username`), else by name.
    int query_user_data(user_cont* user, const char* username, unsigned char* serial, unsigned char serial_length);
    // query_user_data for logging in or naming a person: a disabled account's row is not found (2).
    int query_active_user_data(user_cont* user, const char* username, unsigned char* serial,
                               unsigned char serial_length);
    // The name of the disabled account with this name (or card when `serial` is set):
    // 0, 2 when there is none (unknown or active), 1 on failure. Logs nothing for "none".
    int query_disabled_username(std::string& out, const char* username, unsigned char* serial,
                                unsigned char serial_length);
    int query_user_credentials(user_cred* cred, const char* username);
    // The id of `username`: 0, 2 for no such user, 1 on failure.
    int query_user_id(unsigned long& id, const char* username);
    // vg_users.status: 1 active, 0 disabled (refused at login and as the measured person). 0 or 1.
    int update_user_status(unsigned long id, std::uint8_t status);
    int query_username(std::string& out, unsigned long id);
    // 0 for a patient, db_result::role_too_high for staff, 2 for no such (active) user, 1 on failure.
    int can_login_subuser(const char* username);
    // 0 when free, db_result::taken when a user has it, 2 when several do, 1 on failure.
    int is_username_available(const char* username);
    int is_rfid_serial_available(unsigned char* serial, unsigned char length);
    // Stores an Argon2id hash of `password` (never the password itself).
    // db_result::taken when the card is held by another user (the table allows one holder).
    int insert_user(user_cont* user, const char* password);
    // 0, 1, or db_result::taken when the card is held by another user.
    int update_user_rfid(unsigned long id, unsigned char* serial, unsigned char length);
    // Raises the user's count to `measurement_number`, the number the stored
    // measurement used (its count + 1 when measured); a count already there stays.
    int increment_user_measurement_count(unsigned long id, unsigned long measurement_number);
    // Replaces the user's stored password with an Argon2id hash of `password`
    // (upgrades a legacy clear-text row). 0 when one row changed, 2 when none did, 1 on failure.
    int update_user_password(unsigned long id, const char* password);

    // ---- the guessing limit on user names (vg_login_failures, shared by every
    // station; the rules are in db/login_limit.h). Names compare as in vg_users.
    // How long the name stays locked, in seconds (0 when it is not). 0 or 1.
    int query_login_lock(const char* username, double& seconds_left);
    struct login_failure {
        bool locked_now = false;  // this failure locked the name
        double lock_s = 0;        // for this long
    };
    // Counts a wrong password (or an unknown name) in one transaction that
    // holds the name's row while it reads and writes it. A locked name's
    // record stays as it is. 0 or 1.
    int record_login_failure(const char* username, login_failure& out);
    // Forgets the name's failures and locks (a good login, an administrator's
    // unlock); `had_any` tells whether there were any. 0 or 1.
    int clear_login_failures(const char* username, bool* had_any = nullptr);

    // ---- measurements (vg_measurements)
    // Stores `m` and raises its person's count in one transaction that holds
    // the person's row: a record without a number (0) takes max(count,
    // highest stored number) + 1, written back into `m`; a record with one
    // (a later part of a continuous run) keeps it. The count rises to the
    // number. The row carries the record's insert key, drawn at random before
    // the first attempt when the record has none. A repeat that meets its own
    // key (a reconnect, or a record that already had its key, as the outbox's
    // have) finds the row stored, takes its number into `m` and counts as
    // success, never as a duplicate. 0 or 1 (last_failure() says why).
    int insert_measurement(measurement* m);
    int query_measurement(measurement* m, unsigned long id);
    int query_continuous_measurement(std::vector<measurement>& out, unsigned long measurement_number,
                                     unsigned long measuree_id);
    int is_measurement_continuous(unsigned long measurement_number, unsigned long measuree_id);
    int query_measurement_headers(user_cont* user);

    // ---- administration (station-db)
    // Runs a script of ';'-separated statements (the schema). 0 or 1.
    int run_sql_script(const std::string& script);
    // Every user id, ascending. 0 or 1.
    int query_user_ids(std::vector<unsigned long>& out);
    // query_measurement without asking the server for the samples; `values` stays empty.
    int query_measurement_without_samples(measurement* m, unsigned long id);
    // Card serials held by more than one user, each as "<hex serial> (<user names>)".
    // A database without the users table has none. 0 or 1.
    int query_shared_cards(std::vector<std::string>& out);

    // ---- self checks on the scratch table `test` (debug screen 5), printing to standard output;
    // they come with station::db_self_checks (db/self_checks/), not with the driver.
    // Its own connection with the driver's settings; SELECT * FROM test. 0, or 1
    // when it could not connect (reported on standard error and in the log).
    int test();
    // One row with a text, an int, a float, a fixed-width binary and a blob. 0 or 1.
    int test_insert_with_binary();
    // Finds that row by its blob and compares what comes back with what was sent. 0 or 1.
    int test_select_with_binary();

    struct mysql_closer {
        void operator()(MYSQL* handle) const { mysql_close(handle); }
    };

    // Why the last query failed: the client's or the server's error number
    // and text; `timed_out` when no answer came within query_timeout. Cleared
    // when the next query starts.
    struct query_failure {
        unsigned int code = 0;
        std::string text;
        bool timed_out = false;
    };
    const query_failure& last_failure() const { return failure; }
    // True for a server error that running the statement again cannot cure
    // (a constraint, a trigger's SIGNAL, a privilege, a value out of range);
    // false for client errors (no link, a timeout) and for what the server
    // could not do just now (locks, conflicts, a node not ready, resources).
    static bool is_incurable(unsigned int code);
    // True for the errors with which a server or cluster node refuses a
    // statement for now, so that the same query may pass on a fresh
    // transaction: 1213 (deadlock; a cluster's certification conflict),
    // 1205 (lock wait timeout), 1047 (a cluster node not ready), 1180 (a
    // commit a node could not finish).
    static bool is_conflict(unsigned int code);
    // How often a refused query is run again, and the first pause before it
    // (doubling each time, jittered by half either way).
    static constexpr int conflict_retries = 6;
    static constexpr int conflict_backoff_ms = 20;

    // The servers the settings name, in the order they are tried, and the one
    // connected to (or last tried).
    const std::vector<db_host>& host_list() const { return hosts; }
    const db_host& current_host() const { return hosts.at(host_in_use); }

    bool opened = true;
    std::unique_ptr<MYSQL, mysql_closer> connection;

    // Test seam: called after the server has run a statement of the query `fnc`.
    // Returning true makes the driver act as if the connection broke before the
    // answer arrived (client error 2013), as it can after the server committed a write.
    std::function<bool(const char* fnc)> lose_answer_after_execute;

    // ---- for the statement helpers of the query files
    MYSQL* handle() const { return connection.get(); }
    // Runs `query`; when it failed on a lost connection, reconnects once and
    // runs it again; when the server refused it for now, runs it again a few
    // times after a pause (see the class comment).
    int with_retry(const char* fnc, const std::function<int()>& query);
    // Remembers a client error of the running query (a lost connection triggers the retry).
    void note_client_error(unsigned int err);
    // Remembers why the running query failed, for last_failure().
    void note_failure(unsigned int code, const char* text);
    // Runs `sql`, one statement or several separated by ';', as text, without
    // parameters (integers and hex literals only); with `rows`, the first row
    // of each statement that returns rows, as integers (empty when it returned
    // none). 0, or 1 after logging under `fnc`; a failing statement ends the batch.
    int run_plain(const char* fnc, const std::string& sql, std::vector<std::vector<long long>>* rows = nullptr);

private:
    // A connect through the host list: the handle (connected, or the last one
    // tried; null when the client library could not make one), the index of
    // the host it reached, and why each host failed.
    struct link_attempt {
        std::unique_ptr<MYSQL, mysql_closer> handle;
        std::size_t host = 0;
        bool connected = false;
        std::string failure;
    };
    // Tries the hosts in order from `first`, wrapping around, each on a fresh handle.
    link_attempt open_link(std::size_t first) const;
    // open_link into `connection`, with the session's settings on success.
    bool connect(std::size_t first);
    // Connects `handle` (fresh from mysql_init) to `host` with the settings, TLS included.
    bool connect_handle(MYSQL* handle, const db_host& host, std::string& reason) const;
    bool reconnect(const char* fnc, const char* why, unsigned int err);
    static void back_off(int attempt);
    bool timed_out_since(std::chrono::steady_clock::time_point started) const;
    // One attempt of insert_measurement inside its transaction.
    int store_in_transaction(measurement* m, const std::vector<unsigned char>& blob, bool key_sent_before);

    db_driver_conf settings;
    std::vector<db_host> hosts;
    std::size_t host_in_use = 0;
    std::string connect_failure;
    unsigned int lost_errno = 0;  // non-zero once the running query lost its connection
    query_failure failure;
};

// Prints the statement's error number, SQLSTATE and text to standard output
// (with the self checks, as above).
void show_stmt_error(MYSQL_STMT* stmt);
