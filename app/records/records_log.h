#pragma once
#include "app/logging/module_log.h"

// The records' log lines. A measurement filled from a run logs as its user workspace.
inline constexpr module_log user_workspace_log{"user_workspace.cpp"};
// The debug dumps of one record name the record, not a file.
inline constexpr module_log measurement_log{"measurement"};
inline constexpr module_log user_cont_log{"user_cont"};
