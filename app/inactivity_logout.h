#pragma once
#include <chrono>

// Logs the user out after a stretch without a key or a card, so that a session
// does not stay open for whoever walks up next. The time counts only while
// someone is logged in and no scale operation runs. GUI thread only; the
// caller hands in the time, so tests can drive it.
class inactivity_logout {
public:
    using clock = std::chrono::steady_clock;

    // `timeout_s` 0 turns the logout off.
    explicit inactivity_logout(int timeout_s, clock::time_point now = clock::now());

    // A key or a card was seen.
    void note_activity(clock::time_point now) { last_activity = now; }
    // Once per frame: logs the user out (as logoff_user, then screen 1) when the
    // time is up. True when it did.
    bool check(clock::time_point now);

private:
    std::chrono::seconds timeout;
    clock::time_point last_activity;
};
