/*
 * Returns the HX711_LIBRARY_VERSION macro's string as the library version.
 */
#include <hx711/version.h>

namespace HX711 {

const char* libraryVersion() { return HX711_LIBRARY_VERSION; }

}  // namespace HX711
