#pragma once
#include <hx711/Value.h>
#include <hx711/export.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace HX711 {
namespace Utility {

// Sleeps the calling thread for at least `ns`.
HX711_EXPORT void sleep(std::chrono::nanoseconds ns);

// Median by selection, without a full sort; reorders *vals in place. Throws
// std::length_error for an empty vector. Integers are summed widened, so the
// mean of the middle pair cannot overflow.
template <typename T>
double median(std::vector<T>* vals) {
    std::vector<T>& v = *vals;
    if (v.empty()) throw std::length_error("median cannot be calculated from 0 values");
    const std::size_t n = v.size();
    if (n == 1) return static_cast<double>(v.front());
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(n / 2);
    if (n % 2 == 1) {
        std::nth_element(v.begin(), mid, v.end());
        return static_cast<double>(*mid);
    }
    std::nth_element(v.begin(), mid - 1, v.end());
    const T a = *(mid - 1);
    std::nth_element(v.begin(), mid, v.end());
    const T b = *mid;
    if constexpr (std::is_integral_v<T>)
        return static_cast<double>(static_cast<std::int64_t>(a) + static_cast<std::int64_t>(b)) * 0.5;
    else
        return static_cast<double>(a + b) * 0.5;
}

extern template HX711_EXPORT double median<Value>(std::vector<Value>*);

}  // namespace Utility
}  // namespace HX711
