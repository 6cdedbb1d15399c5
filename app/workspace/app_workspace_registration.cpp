/*
 * Checks the screen-6 new-user form and stores it as a user. The cheap form checks run first, then
 * the username and the optional captured card are checked against the database, then the date is
 * checked. The record is then built and inserted with the password passed separately. Every
 * refusal raises the error screen and returns 1 with the form left as typed. Only a successful
 * insert empties the form and opens the admin menu.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/records/user_records.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/birth_year.h"
#include "app/workspace/localisation.h"
#include "app/workspace/screen_changes.h"
#include "app/workspace/workspace_log.h"
#include "db/db_driver.h"
#include "db/db_result.h"

namespace {

constexpr std::size_t min_password_characters = 4;

// Returns 1 so that each check can end the registration with a single return.
int refuse(app_workspace& ws, const char* title_key, const char* description_key) {
    ws.set_err_screen_and_activate(get_localized_text(title_key), get_localized_text(description_key));
    return 1;
}

// Characters rather than bytes: a UTF-8 sequence counts once.
std::size_t character_count(const char* text) {
    // UTF-8 continuation bytes match 10xxxxxx and are skipped: "é", two bytes, counts 1, and
    // "abcd" counts 4.
    std::size_t count = 0;
    for (const char* c = text; *c != '\0'; ++c)
        if ((static_cast<unsigned char>(*c) & 0xC0) != 0x80) ++count;
    return count;
}

// The day is not checked against the month: 31 February goes on as it stands.
tm date_of_birth(int year, int month_index, int day) {
    char text[48];
    // month_index counts from 0, so year 2000, index 1, day 5 gives "2000-02-05". The buffer is
    // large enough for any three int values.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month_index + 1, day);
    // Starts zeroed, so every field strptime does not set stays 0.
    tm date{};
    strptime(text, "%Y-%m-%d", &date);
    return date;
}

}  // namespace

int app_workspace::register_new_user() {
    // A day below 1 is handled here as missing input; the upper bound of 31 is checked later.
    if (new_user_username[0] == '\0' || new_user_password[0] == '\0' || new_user_name[0] == '\0' ||
        new_user_lastname[0] == '\0' || year_of_birth < 1 || day_of_birth < 1)
        return refuse(*this, "ERR_S6_USR_ADD_INPUT_ERR", "ERR_S6_USR_ADD_INPUT_DESC");
    if (character_count(new_user_password) < min_password_characters)
        return refuse(*this, "ERR_S6_USR_PASSWORD", "ERR_S6_USR_PASSWORD_SHORT");

    // Without a database driver the check counts as failed, giving the database error.
    const int name_free = db ? db->is_username_available(new_user_username) : db_result::failure;
    if (name_free == db_result::taken) return refuse(*this, "ERR_S6_USR_ADD", "ERR_S6_USR_NAME_TAKEN");
    if (name_free != db_result::ok) {
        registration_log.error("Failed to verify username availability");
        return refuse(*this, "ERR_DB_ERROR", "ERR_DB_UNAME_CHECK_FAIL");
    }
    registration_log.debug("Username is available.");

    user_cont record;
    // A card is stored only when one was captured and is still held.
    if (rfid_captured && captured_card) {
        const int card_free = db->is_rfid_serial_available(captured_card->serial, captured_card->serial_len);
        if (card_free == db_result::taken) return refuse(*this, "ERR_S6_USR_ADD", "ERR_S6_USR_RFID_TAKEN");
        if (card_free != db_result::ok) return refuse(*this, "ERR_DB_ERROR", "ERR_DB_RFID_CHECK_FAIL");
        registration_log.debug("RFID is available.");
        // The length is clipped to the record's limit, so the copy below stays inside rfid_serial.
        record.rfid_ser_len = std::min<std::uint8_t>(captured_card->serial_len, user_cont::max_serial_length);
        std::memcpy(record.rfid_serial, captured_card->serial, record.rfid_ser_len);
    }

    // The year range checked here runs from earliest_birth_year up to this year, both included.
    if (year_of_birth > current_local_year() || year_of_birth < earliest_birth_year)
        return refuse(*this, "ERR_DOB", "ERR_DOB_YEAR_OOR");
    if (day_of_birth > 31) return refuse(*this, "ERR_DOB", "ERR_DOB_DAY_OOR");  // below 1 is missing input

    record.username = new_user_username;
    record.name = new_user_name;
    record.lastname = new_user_lastname;
    if (new_user_description[0] != '\0') record.description = new_user_description;
    // role_index is narrowed to one byte as it stands.
    record.role = static_cast<std::uint8_t>(role_index);
    record.date_of_birth = date_of_birth(year_of_birth, month_index, day_of_birth);

    const int stored = db->insert_user(&record, new_user_password);
    if (stored != db_result::ok) {
        registration_log.error("Failed to execute user insert.");
        // The card can be given to someone else between the check and the insert.
        if (stored == db_result::taken) return refuse(*this, "ERR_S6_USR_ADD", "ERR_S6_USR_RFID_TAKEN");
        return refuse(*this, "ERR_DB_ERROR", "ERR_DB_INSERT_USER_FAIL");
    }

    // Only a stored user empties the form; after any refusal the form is kept for a correction.
    clear_s6_buffers();
    registration_log.info("Successfully added new user.");
    screen_requests().show_screen(screen_id::admin_menu);
    return 0;
}

int current_local_year() {
    const std::time_t now = std::time(nullptr);
    tm local{};
    // localtime_r fills the caller's struct; tm_year counts years since 1900, hence the addition.
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}
