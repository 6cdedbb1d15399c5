#pragma once
#include <hx711/Value.h>
#include <hx711/export.h>

#include <cstddef>
#include <deque>
#include <vector>

namespace HX711 {

// Conversions waiting for a consumer, newest on top. Not locked itself: the
// owning Watcher's valuesMutex guards every call.
class HX711_EXPORT ValueStack {
public:
    void push(Value v) { values.push_back(v); }
    // The newest value; throws std::logic_error on an empty stack.
    Value pop();
    // Moves up to `maxCount` values into `out`, oldest first, so the consumer
    // receives them in the order they were converted.
    void moveOldestTo(std::vector<Value>& out, std::size_t maxCount);
    // Moves every value into `out`, oldest first.
    void moveAllTo(std::vector<Value>& out) { moveOldestTo(out, values.size()); }
    void clear() { values.clear(); }
    bool empty() const { return values.empty(); }
    std::size_t size() const { return values.size(); }

private:
    std::deque<Value> values;
};

}  // namespace HX711
