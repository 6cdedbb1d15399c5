#include <errmsg.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "db/db_driver.h"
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

MYSQL* new_handle() {
    MYSQL* handle = mysql_init(nullptr);
    if (!handle) return nullptr;
    // Names and descriptions may hold any character; the server's tables are utf8mb4.
    mysql_optionsv(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    mysql_optionsv(handle, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout_s);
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

    connection.reset(new_handle());
    if (!connection) {
        db_driver_log.error("(conf) constructor error. Failed to init MYSQL. Returned NULL pointer.");
        opened = false;
        return;
    }
    if (!connect()) {
        db_driver_log.error("(conf) constructor error. Failed to connect to database. Err: {0} - {1}",
                            mysql_errno(handle()), connect_failure);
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

    connection.reset(new_handle());
    if (!connection) {
        db_driver_log.error("(test/debug) constructor error. Failed to init MYSQL");
        opened = false;
        return;
    }
    if (!connect()) {
        db_driver_log.error("(test/debug) constructor error. Failed to connect to database");
        connection.reset();
        opened = false;
    }
}

db_driver::~db_driver() = default;

bool db_driver::connect() {
    connect_failure.clear();
    return connect_handle(handle(), connect_failure);
}

bool db_driver::connect_handle(MYSQL* handle, std::string& reason) const {
    if (!apply_tls_options(handle, settings, reason)) return false;
    if (!mysql_real_connect(handle, settings.host.c_str(), settings.user.c_str(), settings.password.c_str(),
                            settings.database.c_str(), settings.port,
                            settings.socket.empty() ? nullptr : settings.socket.c_str(), settings.clientflags)) {
        reason = mysql_error(handle);
        if (effective_ssl_mode(settings) != db_ssl_mode::disabled)
            reason += std::string(" (ssl_mode ") + ssl_mode_name(effective_ssl_mode(settings)) + ")";
        return false;
    }
    return link_meets_ssl_mode(handle, settings, reason);
}

bool db_driver::reconnect(const char* fnc) {
    connection.reset(new_handle());
    if (connection && connect()) {
        db_driver_log.warn(
            "fnc: {0}. Connection to the database was lost (err {1}); reconnected, running "
            "the query again.",
            fnc, lost_errno);
        return true;
    }
    db_driver_log.error(
        "fnc: {0}. Connection to the database was lost (err {1}) and reconnecting failed: "
        "{2} - {3}",
        fnc, lost_errno, connection ? mysql_errno(handle()) : 0u,
        connection ? connect_failure.c_str() : "no client handle");
    return false;
}

void db_driver::note_client_error(unsigned int err) {
    if (is_lost_connection(err)) lost_errno = err;
}

int db_driver::with_reconnect(const char* fnc, const std::function<int()>& query) {
    lost_errno = 0;
    int rv = query();
    // A driver that never connected stays as it is: only a lost connection is re-made.
    if (rv != db_result::ok && lost_errno != 0 && opened && reconnect(fnc)) {
        lost_errno = 0;
        rv = query();
    }
    lost_errno = 0;
    return rv;
}

void db_driver::handle_stmt_error(MYSQL_STMT* stmt) {
    if (!stmt) return;
    note_client_error(mysql_stmt_errno(stmt));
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
