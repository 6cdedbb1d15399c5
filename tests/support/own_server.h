#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

// A private MariaDB server of one test binary's own, for tests that lock the
// whole server (FLUSH TABLES WITH READ LOCK), hang or kill it: the suite's
// shared server stays free for the tests that run beside them. The fixtures
// of the desk find it through STATION_TEST_DB_STATE, as they find the shared one.
class own_server_environment : public ::testing::Environment {
public:
    void SetUp() override {
        state = folder.path() + "/server";
        // The free port the script picks can be taken by another program
        // before the server binds it (the suite runs tests side by side): a
        // failed start is tried again, and its log shown when none succeeds.
        int rv = -1;
        for (int attempt = 0; attempt < 3 && rv != 0; ++attempt) rv = std::system(script("start").c_str());
        ASSERT_EQ(rv, 0) << "the test binary's own server did not start:\n" << temp_dir::read(log_file());
        setenv("STATION_TEST_DB_STATE", state.c_str(), 1);
    }
    void TearDown() override { std::system(script("stop").c_str()); }

private:
    std::string script(const char* what) const {
        return std::string(std::getenv("STATION_SOURCE_DIR")) + "/tests/support/test_db_server.sh " + what + " '" +
               state + "' >'" + log_file() + "' 2>&1";
    }
    std::string log_file() const { return folder.path() + "/server-script.log"; }
    temp_dir folder;
    std::string state;
};
