#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/db/db_test_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Restarts the test server on the same port, as a server restart or network
// blink would look to the station.
void restart_server(const test_db_settings& s) {
    const char* source = std::getenv("STATION_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/scripts/private_mariadb.sh";
    ASSERT_EQ(std::system((script + " stop '" + s.state_dir + "' 2>/dev/null").c_str()), 0);
    ASSERT_EQ(std::system((script + " start '" + s.state_dir + "' " + std::to_string(s.port) + " 2>/dev/null").c_str()),
              0);
}

class reconnect : public db_test {};

TEST_F(reconnect, a_lost_connection_is_made_again_once_with_one_warning) {
    ASSERT_EQ(db->is_username_available("anna"), 0);
    mysql_close(raw);
    raw = nullptr;
    restart_server(settings);

    log_capture log;
    EXPECT_EQ(db->is_username_available("anna"), 0);
    int warnings = 0;
    for (const auto& entry : log.entries()) warnings += entry.level == spdlog::level::warn;
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(db->is_username_available("anna"), 0);
}

TEST_F(reconnect, a_server_that_stays_away_fails_the_query_with_code_1) {
    mysql_close(raw);
    raw = nullptr;
    const char* source = std::getenv("STATION_SOURCE_DIR");
    const std::string script = std::string(source ? source : ".") + "/scripts/private_mariadb.sh";
    ASSERT_EQ(std::system((script + " stop '" + settings.state_dir + "' 2>/dev/null").c_str()), 0);
    const int rv = db->is_username_available("anna");
    restart_server(settings);
    EXPECT_EQ(rv, 1);
    // The next query after the server is back succeeds again.
    EXPECT_EQ(db->is_username_available("anna"), 0);
}

}  // namespace
