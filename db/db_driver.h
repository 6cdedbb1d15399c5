#pragma once
#include "db/db_driver_conf.h"

// Database access. (Filled in with the database layer.)
class db_driver {
public:
    explicit db_driver(db_driver_conf* conf) { (void)conf; }
    bool opened = false;
};
