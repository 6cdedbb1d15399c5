#pragma once
#include <chrono>
#include <string>

// A short word to the person at the station that needs no screen of its own
// (a card the station does not know, a card it ignores): shown above the
// navigation bar for a few seconds, then gone. GUI thread only.
class timed_notice {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds shown_for{4};

    // Shows the dictionary text of `key` from `now` on, replacing any notice shown.
    void show(std::string key, clock::time_point now = clock::now());
    // The dictionary key of the notice shown at `now`; empty when there is none.
    const std::string& current(clock::time_point now = clock::now()) const;
    void clear() { key_.clear(); }

private:
    std::string key_;
    clock::time_point until_{};
};
