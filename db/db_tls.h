#pragma once
#include <mysql.h>

#include <optional>
#include <string>

#include "db/db_driver_conf.h"

// "disabled", "required" or "verify_identity"; anything else is nullopt.
std::optional<db_ssl_mode> parse_ssl_mode(const std::string& text);
// The mode a connection with these settings uses (resolves `unset`).
db_ssl_mode effective_ssl_mode(const db_driver_conf& conf);
const char* ssl_mode_name(db_ssl_mode mode);

// Sets the client library's TLS options on a fresh handle, before it connects.
// False, with the reason, when the settings allow no connection at all.
bool apply_tls_options(MYSQL* handle, const db_driver_conf& conf, std::string& reason);
// After a connect: false, with the reason, when the mode demands encryption and
// the link is in clear text. The client library lets `required` fall back to
// clear text when the server offers no TLS; this check is what refuses it.
bool link_meets_ssl_mode(MYSQL* handle, const db_driver_conf& conf, std::string& reason);
