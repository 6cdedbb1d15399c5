/*
 * Checks login_limit::after_failure, which takes a record of failures, window start, lock count
 * and lock end and returns it after one failed login at a given time, and lock_length_s. The table
 * traces the rules: failures count within 900 seconds of the first, the fifth one locks, a failure
 * while locked changes nothing, and each new lock lasts twice as long as the one before.
 */
#include "db/login_limit.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using login_limit::after_failure;
using login_limit::record;

constexpr double t0 = 1'800'000'000;  // any time will do

struct failure_case {
    const char* name;
    record before;
    double at;
    record after;
};

// Field-by-field equality; each optional is equal when both are empty or both hold the same value.
bool same(const record& a, const record& b) {
    return a.failures == b.failures && a.first_failure == b.first_failure && a.locks == b.locks &&
           a.locked_until == b.locked_until;
}

TEST(login_limit, one_more_failure) {
    const failure_case cases[] = {
        {"first_failure_opens_the_window", {}, t0, {1, t0, 0, std::nullopt}},
        {"counts_within_the_window", {3, t0, 0, std::nullopt}, t0 + 899, {4, t0, 0, std::nullopt}},
        {"fifth_locks_for_a_minute", {4, t0, 0, std::nullopt}, t0 + 10, {0, std::nullopt, 1, t0 + 70}},
        {"a_window_over_starts_again", {4, t0, 0, std::nullopt}, t0 + 900, {1, t0 + 900, 0, std::nullopt}},
        {"a_locked_name_is_not_counted", {0, std::nullopt, 1, t0 + 60}, t0 + 59, {0, std::nullopt, 1, t0 + 60}},
        {"after_a_lock_a_fresh_count", {0, std::nullopt, 1, t0 + 60}, t0 + 60, {1, t0 + 60, 1, t0 + 60}},
        {"second_lock_lasts_two_minutes", {4, t0, 1, t0 - 1}, t0, {0, std::nullopt, 2, t0 + 120}},
        {"seventh_lock_stops_at_an_hour", {4, t0, 6, t0 - 1}, t0, {0, std::nullopt, 7, t0 + 3600}},
        {"and_stays_there", {4, t0, 40, t0 - 1}, t0, {0, std::nullopt, 41, t0 + 3600}},
    };
    for (const failure_case& c : cases) {
        // Names the case in any failure raised in this pass of the loop.
        SCOPED_TRACE(c.name);
        const record got = after_failure(c.before, c.at);
        // Empty optionals print as -1, so a missing value still shows in the message.
        EXPECT_TRUE(same(got, c.after)) << got.failures << " " << got.first_failure.value_or(-1) << " " << got.locks
                                        << " " << got.locked_until.value_or(-1);
    }
}

TEST(login_limit, locks_double_up_to_an_hour) {
    // 60 × 2^(n−1) seconds: the seventh lock would be 3840 and is held at 3600, as is every later
    // one.
    const double lengths[] = {60, 120, 240, 480, 960, 1920, 3600, 3600};
    for (int locks = 1; locks <= 8; ++locks) EXPECT_EQ(login_limit::lock_length_s(locks), lengths[locks - 1]) << locks;
}

}  // namespace
