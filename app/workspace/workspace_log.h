#pragma once
#include "app/logging/module_log.h"

// The workspace's log lines.
inline constexpr module_log app_workspace_log{"app_workspace.cpp"};
// User registration logs as the administration screens do.
inline constexpr module_log registration_log{"screen_definitions.cpp"};
