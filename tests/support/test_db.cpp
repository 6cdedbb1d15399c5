/*
 * Reads the test server's connection settings from the key=value file in its state folder, lets
 * STATION_TEST_DB_NAME choose the database on the shared server, and copies the settings into the
 * station's driver configuration. Also reads the station's schema file as text.
 */
#include "tests/support/test_db.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

test_db_settings load_test_db_settings() {
    const char* state = std::getenv("STATION_TEST_DB_STATE");
    if (!state) throw std::runtime_error("STATION_TEST_DB_STATE is not set: run the tests through ctest");
    // An empty STATION_TEST_DB_NAME counts as unset and keeps the file's database.
    test_db_settings settings = load_test_db_settings(state);
    // On the suite's shared server each test binary has a database of its own
    // (made when the server starts), so the binaries can run side by side.
    if (const char* own = std::getenv("STATION_TEST_DB_NAME"); own && *own) settings.database = own;
    return settings;
}

test_db_settings load_test_db_settings(const std::string& state) {
    std::ifstream file(state + "/connection");
    if (!file) throw std::runtime_error("no test database settings in " + state);
    test_db_settings s;
    s.state_dir = state;
    for (std::string line; std::getline(file, line);) {
        // Lines without '=' are skipped and unknown keys ignored; a later line with the same key
        // wins, and the value keeps everything after the first '=', so "password=a=b" gives "a=b".
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "host")
            s.host = value;
        else if (key == "port")
            s.port = static_cast<unsigned>(std::stoul(value));
        else if (key == "user")
            s.user = value;
        else if (key == "password")
            s.password = value;
        else if (key == "database")
            s.database = value;
        else if (key == "socket")
            s.socket = value;
    }
    return s;
}

std::string schema_text() {
    const char* source = std::getenv("STATION_SOURCE_DIR");
    // An unreadable file leaves the stream empty, so the result is the empty string.
    std::ifstream file(std::string(source ? source : ".") + "/sql/schema.sql");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

db_driver_conf station_db_conf(const test_db_settings& settings) {
    // The socket and state_dir settings are not copied into the configuration.
    db_driver_conf conf;
    conf.host = settings.host;
    conf.port = settings.port;
    conf.user = settings.user;
    conf.password = settings.password;
    conf.database = settings.database;
    return conf;
}
