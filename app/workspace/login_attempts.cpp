/*
 * Counts failed logins per normalised name in an in-memory map and refuses a name after five
 * failures in a row, for sixty seconds. is_locked and record_failure both discard a record whose
 * time has run out. record_failure makes room before it adds a new name, so the map stays bounded.
 * Time comes only from the clock function given to the constructor.
 */
#include "app/workspace/login_attempts.h"

#include <algorithm>
#include <utility>

login_attempts::login_attempts(clock_fn now_fn) : now(std::move(now_fn)) {}

// A lockout starts at its last failure, so one time serves both a run and a lockout.
bool login_attempts::expired(const record& r, clock::time_point at) { return at - r.last_failure >= lockout; }

std::string login_attempts::key_of(const std::string& username) {
    // Trailing spaces are cut: "Nurse  " keeps five characters. An all-space name gives npos + 1 =
    // 0, an empty key. Only ASCII capitals are lowered.
    std::string key = username.substr(0, username.find_last_not_of(' ') + 1);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return key;
}

bool login_attempts::is_locked(const std::string& username) {
    const auto it = names.find(key_of(username));
    if (it == names.end() || !it->second.locked) return false;
    if (!expired(it->second, now())) return true;
    names.erase(it);
    return false;
}

bool login_attempts::record_failure(const std::string& username) {
    const clock::time_point at = now();
    std::string key = key_of(username);
    auto it = names.find(key);
    // An expired record is reset in place rather than erased, so the iterator stays valid and the
    // name counts from zero again.
    if (it != names.end() && expired(it->second, at)) it->second = record{};
    if (it == names.end()) {
        make_room(at);
        it = names.emplace(std::move(key), record{}).first;
    }
    record& r = it->second;
    if (r.locked) return false;  // a refused name is never checked; its lockout stays as it is
    r.last_failure = at;
    // The fifth failure in a run sets locked and returns true. Later failures return false at the
    // locked check until the lockout expires.
    r.locked = ++r.failures >= max_failures;
    return r.locked;
}

void login_attempts::record_success(const std::string& username) { names.erase(key_of(username)); }

void login_attempts::make_room(clock::time_point at) {
    for (auto it = names.begin(); it != names.end();) it = expired(it->second, at) ? names.erase(it) : std::next(it);
    if (names.size() < max_names) return;
    const auto oldest = std::min_element(names.begin(), names.end(), [](const auto& a, const auto& b) {
        // Pairs order unlocked (false) before locked and then older failures first, so min_element
        // picks the oldest unlocked name.
        return std::pair(a.second.locked, a.second.last_failure) < std::pair(b.second.locked, b.second.last_failure);
    });
    names.erase(oldest);
}
