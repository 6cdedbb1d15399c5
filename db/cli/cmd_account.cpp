/*
 * Applies station-db's account-changing commands to the database through db_driver and logs each
 * change that succeeded. Most commands first resolve the user name to an id with find_user, then
 * make one update. The enable/disable and card commands share two helpers. Each returns 0, or 1
 * after putting a reason in the caller's string, and log_change runs only after the database
 * reported success.
 */
#include <fmt/format.h>
#include <pwd.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "db/cli/commands.h"
#include "db/db_driver.h"
#include "db/db_result.h"

namespace {

// The system user running the tool, for the log of who changed an account.
std::string operator_name() {
    // Without a passwd entry for the uid, the log names the number instead, e.g. "uid 1000".
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_name ? entry->pw_name : "uid " + std::to_string(getuid());
}

std::string local_time_now() {
    const std::time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // 32 bytes hold the 19 characters of "YYYY-MM-DD HH:MM:SS" and the terminator.
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void log_change(const std::string& username, const std::string& change) {
    spdlog::info("station-db - user {} {} by {} at {}", username, change, operator_name(), local_time_now());
}

// The id of o.username, or 1 with the reason.
int find_user(db_driver& db, const cli_options& o, unsigned long& id, std::string& reason) {
    const int found = db.query_user_id(id, o.username.c_str());
    // unexpected_row_count is read as no matching name; any other non-ok result counts as a failed
    // lookup.
    if (found == db_result::unexpected_row_count) {
        reason = "no user named " + o.username;
        return 1;
    }
    if (found != db_result::ok) {
        reason = "looking up the user failed";
        return 1;
    }
    return 0;
}

int set_status(db_driver& db, const cli_options& o, std::uint8_t status, std::string& reason) {
    unsigned long id = 0;
    if (find_user(db, o, id, reason) != 0) return 1;
    if (db.update_user_status(id, status) != db_result::ok) {
        reason = "changing the account's status failed";
        return 1;
    }
    // Status 1 is logged as enabled and anything else as disabled; this file only ever passes 0 or
    // 1.
    log_change(o.username, status == 1 ? "enabled" : "disabled");
    return 0;
}

int set_card(db_driver& db, const cli_options& o, std::vector<unsigned char> card, std::string& reason) {
    unsigned long id = 0;
    if (find_user(db, o, id, reason) != 0) return 1;
    // An empty card passes size 0, which is how clear-card removes it. parse_card_hex limits a set
    // card to 10 bytes, so the size fits an unsigned char.
    const int stored = db.update_user_rfid(id, card.data(), static_cast<unsigned char>(card.size()));
    if (stored == db_result::taken) {
        reason = "the card is registered to another user";
        return 1;
    }
    if (stored != db_result::ok) {
        reason = "storing the card failed";
        return 1;
    }
    log_change(o.username, card.empty() ? "card cleared" : "card set");
    return 0;
}

}  // namespace

bool is_keypad_password(const std::string& password) {
    if (password.size() < min_password_digits) return false;
    for (const char c : password)
        if (c < '0' || c > '9') return false;
    return true;
}

int run_disable_user(db_driver& db, const cli_options& o, std::string& reason) { return set_status(db, o, 0, reason); }

int run_enable_user(db_driver& db, const cli_options& o, std::string& reason) { return set_status(db, o, 1, reason); }

int run_set_card(db_driver& db, const cli_options& o, std::string& reason) { return set_card(db, o, o.card, reason); }

int run_clear_card(db_driver& db, const cli_options& o, std::string& reason) { return set_card(db, o, {}, reason); }

int run_set_password(db_driver& db, const cli_options& o, std::string& reason) {
    unsigned long id = 0;
    if (find_user(db, o, id, reason) != 0) return 1;
    const std::string password = read_new_password(reason);
    // An empty password means reading failed; the reason is whatever read_new_password wrote into
    // the string passed to it.
    if (password.empty()) return 1;
    if (db.update_user_password(id, password.c_str()) != db_result::ok) {
        reason = "storing the password failed";
        return 1;
    }
    log_change(o.username, "password set");
    return 0;
}

int run_unlock_user(db_driver& db, const cli_options& o, std::string& reason) {
    bool had_any = false;
    // Works on the name directly, with no find_user lookup. When nothing was cleared it only
    // prints a note and still returns 0.
    if (db.clear_login_failures(o.username.c_str(), &had_any) != db_result::ok) {
        reason = "forgetting the failed logins failed";
        return 1;
    }
    if (had_any)
        log_change(o.username, "unlocked (failed logins forgotten)");
    else
        fmt::print("station-db: {} has no failed logins\n", o.username);
    return 0;
}
