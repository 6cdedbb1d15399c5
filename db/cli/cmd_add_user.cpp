/*
 * Creates one user from the add-user options. It checks the date of birth, then that the user name
 * and any card are free, and only then asks for the password, so a request that would fail never
 * prompts. The resulting user_cont goes to insert_user with the password; 0 means stored, 1 comes
 * with a reason.
 */
#include <ctime>
#include <optional>

#include "app/records/user_records.h"
#include "db/cli/commands.h"
#include "db/db_driver.h"
#include "db/db_result.h"

namespace {

// A real calendar date from 1900-01-01 to today, as "YYYY-MM-DD".
bool parse_date_of_birth(const std::string& text, tm& out, std::string& reason) {
    const std::optional<tm> parsed = parse_calendar_date(text);
    if (!parsed) {
        reason = "--dob must be a calendar date YYYY-MM-DD";
        return false;
    }
    const tm& date = *parsed;
    const std::time_t now = std::time(nullptr);
    tm today{};
    localtime_r(&now, &today);
    // Turns the date into one number, e.g. 1990-07-04 gives 19900704, so plain integer comparison
    // orders dates. A birth later than today's local date is refused.
    const auto key = [](const tm& t) { return (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday; };
    if (date.tm_year + 1900 < 1900 || key(date) > key(today)) {
        reason = "--dob must lie between 1900-01-01 and today";
        return false;
    }
    out = date;
    return true;
}

}  // namespace

int run_add_user(db_driver& db, const cli_options& o, std::string& reason) {
    tm birth{};
    if (!parse_date_of_birth(o.dob, birth, reason)) return 1;

    const int name_free = db.is_username_available(o.username.c_str());
    if (name_free == db_result::taken) {
        reason = "user name " + o.username + " is taken";
        return 1;
    }
    if (name_free != db_result::ok) {
        reason = "checking the user name failed";
        return 1;
    }
    if (!o.card.empty()) {
        std::vector<unsigned char> card = o.card;
        const int card_free = db.is_rfid_serial_available(card.data(), static_cast<unsigned char>(card.size()));
        if (card_free == db_result::taken) {
            reason = "the card is registered to another user";
            return 1;
        }
        if (card_free != db_result::ok) {
            reason = "checking the card failed";
            return 1;
        }
    }

    const std::string password = read_new_password(reason);
    if (password.empty()) return 1;

    const tm none{};
    // Id 0 and the three empty tm values fill the remaining constructor fields; a missing card is
    // passed as a null pointer with size 0.
    user_cont user(0, o.card.empty() ? nullptr : o.card.data(), o.card.size(), o.username, o.name, o.lastname,
                   o.description, static_cast<std::uint8_t>(o.role), none, none, none, birth);
    const int stored = db.insert_user(&user, password.c_str());
    if (stored == db_result::taken) {
        reason = "the card is registered to another user";
        return 1;
    }
    if (stored != db_result::ok) {
        reason = "storing the user failed (SPDLOG_LEVEL=info shows the server's error)";
        return 1;
    }
    return 0;
}
