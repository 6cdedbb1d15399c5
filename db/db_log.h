#pragma once
#include "app/logging/module_log.h"

// The database driver's log lines, from every file of its queries.
inline constexpr module_log db_driver_log{"db_driver.cpp"};
