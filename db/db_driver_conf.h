#pragma once
#include <string>

// Connection settings of the database driver, filled by the configuration loader.
// Empty or zero fields get the driver's defaults when it connects.
struct db_driver_conf {
    std::string host;
    std::string user;
    std::string password;
    std::string database;
    unsigned int port = 0;
    std::string socket;  // no configuration key; empty means "no socket"
    unsigned long clientflags = 0;
};
