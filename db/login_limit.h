#pragma once
#include <optional>

// The guessing limit on user names, as the table vg_login_failures keeps it
// for every station. Times are seconds since the epoch on the database
// server's clock, the one clock all stations share.
//
// max_failures wrong passwords within `window_s` of the first lock the name
// for first_lock_s; each further lock lasts twice the one before, at most
// longest_lock_s. A good login (or station-db unlock-user) forgets the name.
// A locked name is not checked at all, so its failures do not count.
namespace login_limit {

constexpr int max_failures = 5;
constexpr double window_s = 15 * 60;
constexpr double first_lock_s = 60;
constexpr double longest_lock_s = 60 * 60;
// A name with nothing new for this long is forgotten (its doubling with it):
// names typed at random do not pile up in the table.
constexpr double forgotten_after_s = 24 * 60 * 60;

struct record {
    int failures = 0;
    std::optional<double> first_failure;
    int locks = 0;
    std::optional<double> locked_until;
};

// How long the `locks`-th lock lasts (the first is 1).
double lock_length_s(int locks);
bool is_locked(const record& r, double now);
// The record after one more wrong password at `now`.
record after_failure(record r, double now);

}  // namespace login_limit
