/*
 * Advances a name's guessing record by one wrong password, and works out how long each lock lasts
 * from how many locks came before.
 */
#include "db/login_limit.h"

#include <algorithm>
#include <cmath>

namespace login_limit {

double lock_length_s(int locks) {
    // 2^6 minutes is past the hour: no need to raise 2 any higher.
    const int doublings = std::clamp(locks - 1, 0, 6);
    // For example, the third lock gives doublings 2, so 60 × 4 = 240 s; the seventh gives 3840 s,
    // which is cut to 3600.
    return std::min(first_lock_s * std::ldexp(1.0, doublings), longest_lock_s);
}

bool is_locked(const record& r, double now) { return r.locked_until && *r.locked_until > now; }

record after_failure(record r, double now) {
    if (is_locked(r, now)) return r;
    if (!r.first_failure || now - *r.first_failure >= window_s) {
        r.failures = 0;
        r.first_failure = now;
    }
    if (++r.failures < max_failures) return r;
    ++r.locks;
    r.locked_until = now + lock_length_s(r.locks);
    r.failures = 0;
    r.first_failure.reset();
    return r;
}

}  // namespace login_limit
