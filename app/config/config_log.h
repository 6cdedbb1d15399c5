#pragma once
#include "app/logging/module_log.h"

// The configuration loader's log lines.
inline constexpr module_log config_loader_log{"config_loader.cpp"};
