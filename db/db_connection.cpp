#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>

#include "db/db_driver.h"
#include "db/db_hosts.h"
#include "db/db_link.h"
#include "db/db_log.h"
#include "db/db_result.h"
#include "db/db_tls.h"

namespace {

const char* or_default(const std::string& value, const char* fallback) {
    return value.empty() ? fallback : value.c_str();
}

// A connect to a host that does not answer (gone from the network, its
// packets dropped) fails after this instead of the system's minutes, so the
// outbox retry, which connects while the server is away, ends in time.
constexpr unsigned int connect_timeout_s = 5;

MYSQL* new_handle(const db_driver_conf& settings) {
    MYSQL* handle = mysql_init(nullptr);
    if (!handle) return nullptr;
    // Names and descriptions may hold any character; the server's tables are utf8mb4.
    mysql_optionsv(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    mysql_optionsv(handle, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout_s);
    // The measurement store's transaction reads what other stations committed
    // while it waited for the person's row; every connect (and reconnect) sets it.
    mysql_optionsv(handle, MYSQL_INIT_COMMAND, "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
    // Without these a half-open link or a server-wide lock holds the caller
    // (a measuring run, the keypad's lock-out with it) for good.
    if (settings.query_timeout > 0) {
        mysql_optionsv(handle, MYSQL_OPT_READ_TIMEOUT, &settings.query_timeout);
        mysql_optionsv(handle, MYSQL_OPT_WRITE_TIMEOUT, &settings.query_timeout);
    }
    return handle;
}

bool is_lost_connection(unsigned int err) {
    return err == CR_SERVER_GONE_ERROR || err == CR_SERVER_LOST || err == CR_SERVER_LOST_EXTENDED;
}

}  // namespace

db_driver::db_driver(db_driver_conf* conf) {
    settings = *conf;
    settings.host = or_default(conf->host, "localhost");
    settings.user = or_default(conf->user, "pi");
    settings.password = or_default(conf->password, "quartzite");
    settings.database = or_default(conf->database, "vagora");
    settings.port = conf->port == 0 ? 3306 : conf->port;

    std::string list_error;
    if (auto list = parse_db_hosts(settings.host, settings.port, &list_error)) hosts = std::move(*list);
    if (hosts.empty()) {
        if (list_error.empty()) list_error = "it names no host";
        // Kept, so that queries fail through their statements as on any driver that is not open.
        connection.reset(new_handle(settings));
        db_driver_log.error("(conf) constructor error. Failed to connect to database. Err: {0} - {1}", 0,
                            "the host setting \"" + settings.host + "\" is not a host list: " + list_error);
        connect_failure = "the host setting is not a host list: " + list_error;
        opened = false;
        return;
    }
    if (!connect(0)) {
        if (!connection) {
            db_driver_log.error("(conf) constructor error. Failed to init MYSQL. Returned NULL pointer.");
        } else {
            db_driver_log.error("(conf) constructor error. Failed to connect to database. Err: {0} - {1}",
                                mysql_errno(handle()), connect_failure);
        }
        opened = false;
    }
}

db_driver::db_driver(const char* host, const char* user, const char* password, const char* database, unsigned int port,
                     const char* socket, unsigned long clientflags) {
    settings.host = host ? host : "";
    settings.user = user ? user : "";
    settings.password = password ? password : "";
    settings.database = database ? database : "";
    settings.socket = socket ? socket : "";
    settings.port = port;
    settings.clientflags = clientflags;
    hosts = {db_host{settings.host, port}};

    if (!connect(0)) {
        db_driver_log.error(connection ? "(test/debug) constructor error. Failed to connect to database"
                                       : "(test/debug) constructor error. Failed to init MYSQL");
        connection.reset();
        opened = false;
    }
}

db_driver::~db_driver() = default;

db_driver::link_attempt db_driver::open_link(std::size_t first) const {
    link_attempt attempt;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const std::size_t index = (first + i) % hosts.size();
        attempt.handle.reset(new_handle(settings));
        if (!attempt.handle) {
            attempt.failure = "no client handle";
            return attempt;
        }
        std::string reason;
        if (connect_handle(attempt.handle.get(), hosts[index], reason)) {
            attempt.connected = true;
            attempt.host = index;
            attempt.failure.clear();
            return attempt;
        }
        // With one host the reason reads as the client library's own.
        if (!attempt.failure.empty()) attempt.failure += "; ";
        attempt.failure += hosts.size() == 1 ? reason : describe_db_hosts({hosts[index]}) + ": " + reason;
    }
    return attempt;
}

bool db_driver::connect(std::size_t first) {
    link_attempt attempt = open_link(first);
    connection = std::move(attempt.handle);
    connect_failure = attempt.failure;
    if (!attempt.connected) {
        if (settings.link) settings.link->lost();
        return false;
    }
    host_in_use = attempt.host;
    if (hosts.size() > 1) db_driver_log.info("Connected to {0}.", describe_db_hosts({hosts[host_in_use]}));
    // On a node of a replicated cluster a read waits until the node has
    // applied every write committed before it anywhere, so the station sees
    // its own last store after it moved to another node. A server without
    // replication has nothing to wait for.
    if (mysql_query(handle(), "SET SESSION wsrep_sync_wait = 1") != 0)
        db_driver_log.debug("The server has no wsrep_sync_wait ({0}); reads are not synchronised.",
                            mysql_error(handle()));
    if (settings.link) settings.link->connected();
    return true;
}

// Several statements in one text query let the measurement store's
// transaction and the schema script travel in few round trips; every other
// query is a prepared statement, which never runs more than one.
bool db_driver::connect_handle(MYSQL* handle, const db_host& host, std::string& reason) const {
    if (!apply_tls_options(handle, settings, reason)) return false;
    if (!mysql_real_connect(handle, host.name.c_str(), settings.user.c_str(), settings.password.c_str(),
                            settings.database.c_str(), host.port,
                            settings.socket.empty() ? nullptr : settings.socket.c_str(),
                            settings.clientflags | CLIENT_MULTI_STATEMENTS)) {
        reason = mysql_error(handle);
        if (effective_ssl_mode(settings) != db_ssl_mode::disabled)
            reason += std::string(" (ssl_mode ") + ssl_mode_name(effective_ssl_mode(settings)) + ")";
        return false;
    }
    return link_meets_ssl_mode(handle, settings, reason);
}

bool db_driver::reconnect(const char* fnc, const char* why, unsigned int err) {
    // The host just lost is tried last: on a cluster another node answers at once.
    if (connect(host_in_use + 1)) {
        db_driver_log.warn("fnc: {0}. {1} (err {2}); reconnected, running the query again.", fnc, why, err);
        return true;
    }
    db_driver_log.error("fnc: {0}. {1} (err {2}) and reconnecting failed: {3} - {4}", fnc, why, err,
                        connection ? mysql_errno(handle()) : 0u,
                        connection ? connect_failure.c_str() : "no client handle");
    return false;
}

void db_driver::note_client_error(unsigned int err) {
    if (is_lost_connection(err)) lost_errno = err;
}

bool db_driver::is_conflict(unsigned int code) {
    switch (code) {
        case ER_LOCK_DEADLOCK:        // 1213: a lock cycle, or a cluster's certification refused the commit
        case ER_LOCK_WAIT_TIMEOUT:    // 1205
        case ER_UNKNOWN_COM_ERROR:    // 1047: a cluster node not ready for statements (not in the primary component)
        case ER_ERROR_DURING_COMMIT:  // 1180: a cluster node that lost its peers during the commit
            return true;
        default:
            return false;
    }
}

void db_driver::back_off(int attempt) {
    // Jittered, so that two stations refused by the same conflict do not meet again.
    thread_local std::minstd_rand random(std::random_device{}());
    const int base_ms = conflict_backoff_ms << std::min(attempt - 1, 6);
    std::uniform_int_distribution<int> spread(base_ms / 2, base_ms + base_ms / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(spread(random)));
}

int db_driver::with_retry(const char* fnc, const std::function<int()>& query) {
    const auto started = std::chrono::steady_clock::now();
    bool reconnected = false;
    int conflicts = 0;
    for (;;) {
        lost_errno = 0;
        failure = {};
        const int rv = query();
        const unsigned int lost = lost_errno;
        lost_errno = 0;
        if (rv == db_result::ok) {
            if (settings.link && opened) settings.link->connected();
            return rv;
        }
        if (lost != 0) {
            if (timed_out_since(started)) {
                // A server that holds a statement this long (a lock, a half-open
                // link) would hold the repeat as long: the caller keeps what it had.
                db_driver_log.error("fnc: {0}. No answer from the database within {1} s; the query is given up.", fnc,
                                    settings.query_timeout);
                failure.timed_out = true;
                if (settings.link) settings.link->lost();
                return rv;
            }
            // A driver that never connected stays as it is: only a lost connection is re-made, once.
            if (!opened || reconnected) {
                if (settings.link && opened) settings.link->lost();
                return rv;
            }
            reconnected = true;
            if (!reconnect(fnc, "Connection to the database was lost", lost)) return rv;
            continue;
        }
        // What a cluster (or a busy server) refuses now may pass a moment later,
        // on a fresh transaction; bounded in number and by the query timeout.
        if (!is_conflict(failure.code) || conflicts >= conflict_retries || timed_out_since(started)) return rv;
        const query_failure kept = failure;
        if (handle()) mysql_rollback(handle());
        ++conflicts;
        db_driver_log.warn("fnc: {0}. The database refused the statement for now ({1}: {2}); attempt {3} of {4}.", fnc,
                           kept.code, kept.text, conflicts + 1, conflict_retries + 1);
        back_off(conflicts);
        // A node that is not ready would refuse again: another node of the list may be.
        if (kept.code == ER_UNKNOWN_COM_ERROR && hosts.size() > 1 &&
            !reconnect(fnc, "The node is not ready", kept.code)) {
            failure = kept;
            return rv;
        }
    }
}

bool db_driver::timed_out_since(std::chrono::steady_clock::time_point started) const {
    if (settings.query_timeout == 0) return false;
    // The client gives up a little before the whole limit has passed by our clock.
    const auto limit = std::chrono::seconds(settings.query_timeout) - std::chrono::milliseconds(250);
    return std::chrono::steady_clock::now() - started >= limit;
}

void db_driver::note_failure(unsigned int code, const char* text) {
    failure.code = code;
    failure.text = text ? text : "";
}

bool db_driver::is_incurable(unsigned int code) {
    // Client-side errors (2000-2999): no connection, a lost or timed-out
    // link; the server never judged the statement.
    if (code == 0 || (code >= 2000 && code < 3000)) return false;
    switch (code) {
        // The server could not run it now, not that it never will: locks,
        // conflicts, a node or server not ready, resources, interruptions.
        case ER_LOCK_WAIT_TIMEOUT:
        case ER_LOCK_DEADLOCK:
        case ER_UNKNOWN_COM_ERROR:  // 1047: a cluster node not ready for statements
        case ER_SERVER_SHUTDOWN:
        case ER_CON_COUNT_ERROR:
        case ER_TOO_MANY_USER_CONNECTIONS:
        case ER_USER_LIMIT_REACHED:
        case ER_OPTION_PREVENTS_STATEMENT:  // read-only server
        case ER_QUERY_INTERRUPTED:
        case ER_NET_READ_ERROR:
        case ER_NET_READ_INTERRUPTED:
        case ER_NET_ERROR_ON_WRITE:
        case ER_NET_WRITE_INTERRUPTED:
        case ER_NET_PACKETS_OUT_OF_ORDER:
        case ER_ABORTING_CONNECTION:
        case ER_NEW_ABORTING_CONNECTION:
        case ER_OUT_OF_RESOURCES:
        case ER_OUTOFMEMORY:
        case ER_OUT_OF_SORTMEMORY:
        case ER_DISK_FULL:
        case ER_RECORD_FILE_FULL:
        case ER_ERROR_DURING_COMMIT:
        case ER_ERROR_DURING_ROLLBACK:
        case ER_LOCK_TABLE_FULL:
        case ER_CANT_LOCK:
        case ER_READ_ONLY_MODE:
        case ER_CONNECTION_KILLED:
        case ER_STATEMENT_TIMEOUT:
        case ER_GET_ERRNO:
            return false;
        default:
            return true;
    }
}

void db_driver::handle_stmt_error(MYSQL_STMT* stmt) {
    if (!stmt) return;
    note_client_error(mysql_stmt_errno(stmt));
    note_failure(mysql_stmt_errno(stmt), mysql_stmt_error(stmt));
    db_driver_log.error("Prepared Statement Error ({0}): [{1}] \"{2}\"", mysql_stmt_errno(stmt),
                        mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt));
    mysql_stmt_close(stmt);
}

void db_driver::mysql_time_to_tm(const MYSQL_TIME* in, tm* out) {
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(in->year),
                  static_cast<int>(in->month), static_cast<int>(in->day), static_cast<int>(in->hour),
                  static_cast<int>(in->minute), static_cast<int>(in->second));
    strptime(text, "%Y-%m-%d %H:%M:%S", out);
}
