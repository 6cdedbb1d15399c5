#pragma once

namespace HX711 {

// The version of libhx711 the program runs with.
const char* libraryVersion();

}  // namespace HX711
