/*
 * Chooses and enforces the TLS mode of a database connection. A mode is parsed from text, and an
 * unset mode is resolved from whether a CA file is configured. apply_tls_options must run on a
 * fresh handle before it connects, and link_meets_ssl_mode runs after the connect. Both compute
 * the same effective mode from one db_driver_conf and report a refusal through `reason`.
 */
#include "db/db_tls.h"

namespace {

// An empty path means the file is not configured, which the client library expects as a null
// pointer.
const char* or_null(const std::string& path) { return path.empty() ? nullptr : path.c_str(); }

}  // namespace

// The match is exact and case-sensitive, so "Required" is nullopt.
std::optional<db_ssl_mode> parse_ssl_mode(const std::string& text) {
    if (text == "disabled") return db_ssl_mode::disabled;
    if (text == "required") return db_ssl_mode::required;
    if (text == "verify_identity") return db_ssl_mode::verify_identity;
    return std::nullopt;
}

// An explicit mode wins. Otherwise a configured ssl_ca turns on verify_identity, and no CA means
// disabled.
db_ssl_mode effective_ssl_mode(const db_driver_conf& conf) {
    if (conf.ssl_mode != db_ssl_mode::unset) return conf.ssl_mode;
    return conf.ssl_ca.empty() ? db_ssl_mode::disabled : db_ssl_mode::verify_identity;
}

// For log messages: unset prints "default", and invalid (or any value outside the enum) prints
// "invalid".
const char* ssl_mode_name(db_ssl_mode mode) {
    switch (mode) {
        case db_ssl_mode::unset:
            return "default";
        case db_ssl_mode::disabled:
            return "disabled";
        case db_ssl_mode::required:
            return "required";
        case db_ssl_mode::verify_identity:
            return "verify_identity";
        case db_ssl_mode::invalid:
            break;
    }
    return "invalid";
}

bool apply_tls_options(MYSQL* handle, const db_driver_conf& conf, std::string& reason) {
    const db_ssl_mode mode = effective_ssl_mode(conf);
    switch (mode) {
        case db_ssl_mode::disabled:
            // Any TLS option would make the client library try TLS: set none.
            return true;
        case db_ssl_mode::verify_identity:
            if (conf.ssl_ca.empty()) {
                reason = "ssl_mode verify_identity needs ssl_ca, the authority that signed the server's certificate";
                return false;
            }
            break;
        case db_ssl_mode::required:
            break;
        case db_ssl_mode::unset:
        case db_ssl_mode::invalid:
            reason = "ssl_mode must be disabled, required or verify_identity";
            return false;
    }
    // mysql_ssl_set decides from its files whether to use TLS: call it only
    // with some, and before the switches that demand TLS.
    const bool files = !conf.ssl_key.empty() || !conf.ssl_cert.empty() || !conf.ssl_ca.empty();
    const my_bool on = 1;
    // Only verify_identity checks the server's certificate; required encrypts without checking it.
    const my_bool verify = mode == db_ssl_mode::verify_identity ? 1 : 0;
    // The checks short-circuit, so when mysql_ssl_set fails the two switches are never set.
    if ((files && mysql_ssl_set(handle, or_null(conf.ssl_key), or_null(conf.ssl_cert), or_null(conf.ssl_ca), nullptr,
                                nullptr) != 0) ||
        mysql_optionsv(handle, MYSQL_OPT_SSL_ENFORCE, &on) != 0 ||
        mysql_optionsv(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify) != 0) {
        reason = "the client library refused the TLS settings";
        return false;
    }
    return true;
}

bool link_meets_ssl_mode(MYSQL* handle, const db_driver_conf& conf, std::string& reason) {
    // A null cipher means the connection is in clear text. A disabled mode accepts any link.
    if (effective_ssl_mode(conf) == db_ssl_mode::disabled || mysql_get_ssl_cipher(handle) != nullptr) return true;
    reason = std::string("ssl_mode ") + ssl_mode_name(effective_ssl_mode(conf)) +
             " demands an encrypted link, and the server gave a clear-text one";
    return false;
}
