/*
 * The stack is backed by a deque: pop takes from the back (newest) and moveOldestTo drains from
 * the front.
 */
#include <hx711/ValueStack.h>

#include <algorithm>
#include <stdexcept>

namespace HX711 {

Value ValueStack::pop() {
    if (values.empty()) throw std::logic_error("HX711::ValueStack::pop: the stack is empty; check empty() first");
    const Value v = values.back();
    values.pop_back();
    return v;
}

void ValueStack::moveOldestTo(std::vector<Value>& out, std::size_t maxCount) {
    // For example, maxCount 5 with 3 values moves all 3.
    const auto n = static_cast<std::ptrdiff_t>(std::min(maxCount, values.size()));
    out.insert(out.end(), values.begin(), values.begin() + n);
    values.erase(values.begin(), values.begin() + n);
}

}  // namespace HX711
