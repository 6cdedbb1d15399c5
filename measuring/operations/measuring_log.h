#pragma once
#include "app/logging/module_log.h"

// The measuring runs write their lines under the workspace's name: the runs
// are the workspace's operations, and the lines read the same wherever they live.
inline constexpr module_log measuring_log{"app_workspace.cpp"};
