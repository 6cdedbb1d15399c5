#pragma once
#include "app/logging/module_log.h"

// The outbox's log lines, from each of its files.
inline constexpr module_log outbox_log{"measurement_outbox.cpp"};
