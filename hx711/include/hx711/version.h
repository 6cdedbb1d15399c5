#pragma once

#include <hx711/export.h>

namespace HX711 {

// The version of libhx711 the program runs with.
HX711_EXPORT const char* libraryVersion();

}  // namespace HX711
