#pragma once
#include "app/logging/module_log.h"

// The log lines of the screen definitions and their callbacks.
inline constexpr module_log screen_log{"screen_definition.cpp"};
// The administration screens' callbacks log under their own module name.
inline constexpr module_log admin_screen_log{"screen_definitions.cpp"};
