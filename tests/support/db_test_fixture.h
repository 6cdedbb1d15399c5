#pragma once
#include <gtest/gtest.h>
#include <mysql.h>

#include <memory>
#include <string>

#include "db/db_driver.h"
#include "tests/support/test_db.h"

// A driver on the test server over freshly created tables, plus a raw
// connection for setting up rows the station itself would never write.
class db_test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs one statement on the raw connection; fails the test on error.
    void exec(const std::string& sql);
    // First column of the first row of `sql`, or "NULL".
    std::string scalar(const std::string& sql);
    std::unique_ptr<db_driver> connect_driver() const;

    test_db_settings settings;
    std::unique_ptr<db_driver> db;
    MYSQL* raw = nullptr;
};
