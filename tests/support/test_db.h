#pragma once
#include <string>

#include "db/db_driver_conf.h"

// Connection settings of the test suite's private MariaDB server, read from the
// file its fixture writes (STATION_TEST_DB_STATE/connection).
struct test_db_settings {
    std::string host;
    unsigned int port = 0;
    std::string user;
    std::string password;
    std::string database;
    std::string socket;
    std::string state_dir;
};

// The server the test binary uses (STATION_TEST_DB_STATE: the suite's, or one
// of the binary's own), with the binary's own database on the suite's server
// (STATION_TEST_DB_NAME). Throws std::runtime_error when the settings are not there.
test_db_settings load_test_db_settings();
// The settings of a server that tests/support/test_db_server.sh started in `state_dir`.
test_db_settings load_test_db_settings(const std::string& state_dir);

// The station's connection settings for the test server, as its configuration
// would give them.
db_driver_conf station_db_conf(const test_db_settings& settings);

// The text of the station's schema (sql/schema.sql under STATION_SOURCE_DIR,
// else the working folder); empty when it cannot be read.
std::string schema_text();
