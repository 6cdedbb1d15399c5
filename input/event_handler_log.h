#pragma once
#include "app/logging/module_log.h"

// The event handler's log lines, from every file of it.
inline constexpr module_log event_handler_log{"event_handler.cpp"};
