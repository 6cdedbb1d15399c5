/*
 * Keeps one notice key with an expiry four seconds after show. After that, current returns a
 * shared empty string.
 */
#include "app/workspace/timed_notice.h"

#include <utility>

void timed_notice::show(std::string key, clock::time_point now) {
    key_ = std::move(key);
    until_ = now + shown_for;
}

const std::string& timed_notice::current(clock::time_point now) const {
    static const std::string none;
    return now < until_ ? key_ : none;
}
