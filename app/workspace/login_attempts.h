#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

// Limits password guessing: after `max_failures` wrong passwords in a row for
// one user name, that name is refused for `lockout` (both staff logins and
// naming a measured person by it). Names that do not exist count alike, so the
// limit tells nothing about which names exist. Kept in memory only.
//
// Names are compared as the user table compares them for ASCII: letter case and
// trailing spaces do not matter ("Nurse " is "nurse").
//
// A run of failures is forgotten `lockout` after its last failure, and a lockout
// when it ends (the name starts a fresh count). Forgotten names leave the table
// when a new name arrives, and it never holds more than `max_names`, so names
// typed at random cannot grow it.
class login_attempts {
public:
    using clock = std::chrono::steady_clock;
    using clock_fn = std::function<clock::time_point()>;

    static constexpr int max_failures = 5;
    static constexpr std::chrono::seconds lockout{60};
    static constexpr std::size_t max_names = 256;

    explicit login_attempts(clock_fn now = clock::now);

    // True while `username` is refused.
    bool is_locked(const std::string& username);
    // Counts a wrong password (or an unknown name). True when this failure
    // starts a lockout, once per lockout.
    bool record_failure(const std::string& username);
    // A right password: the name's count starts again.
    void record_success(const std::string& username);

    std::size_t tracked_names() const { return names.size(); }

private:
    struct record {
        int failures = 0;
        clock::time_point last_failure{};
        bool locked = false;
    };

    // Forgets every run or lockout over at `at`; then, when still full, the
    // oldest name not locked (or, when all are, the oldest lockout).
    void make_room(clock::time_point at);
    static bool expired(const record& r, clock::time_point at);
    static std::string key_of(const std::string& username);

    clock_fn now;
    std::unordered_map<std::string, record> names;
};
