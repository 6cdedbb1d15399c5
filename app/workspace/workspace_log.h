#pragma once
#include "app/logging/module_log.h"

// The workspace's and the configuration loader's log lines.
inline constexpr module_log app_workspace_log{"app_workspace.cpp"};
inline constexpr module_log config_loader_log{"config_loader.cpp"};
// User registration logs as the administration screens do.
inline constexpr module_log registration_log{"screen_definitions.cpp"};
