/*
 * Defines the sleep helper and the one instantiation of median, for Value.
 */
#include <hx711/Utility.h>

#include <thread>

namespace HX711 {
namespace Utility {

void sleep(std::chrono::nanoseconds ns) { std::this_thread::sleep_for(ns); }

template double median<Value>(std::vector<Value>*);

}  // namespace Utility
}  // namespace HX711
