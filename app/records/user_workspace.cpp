/*
 * Holds one login's users and measurements. Accessors for the logged-in user go through
 * logged_user, which throws when none was given, while measured-person accessors fall back to the
 * user. Changing the sub-user resets the measurements on show. init_measured builds a fresh last
 * measurement through measurement::init_measuring.
 */
#include "app/records/user_workspace.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "app/dictionary/dictionary.h"
#include "app/records/records_log.h"

user_workspace::user_workspace(user_cont* logged_user)
    : last_measurement(std::make_unique<measurement>()),
      picked_measurement(std::make_unique<measurement>()),
      user(logged_user) {}

user_workspace::~user_workspace() = default;

void user_workspace::set_subuser(user_cont* subuser) {
    // reset destroys the previous sub-user; the replacements below leave none of their figures on
    // show.
    measured_user.reset(subuser);
    last_measurement = std::make_unique<measurement>();
    picked_measurement = std::make_unique<measurement>();
    continuous_parts.clear();
}

const user_cont& user_workspace::logged_user() const {
    if (!user) throw std::logic_error("user_workspace: no logged-in user; construct it with the user who logged in");
    return *user;
}

const char* user_workspace::get_role_string() const {
    static const char* const keys[] = {"GT_USER_ROLE_PAC", "GT_USER_ROLE_EMP", "GT_USER_ROLE_ADM"};
    const std::uint8_t role = get_role();
    // Roles 0 to 2 index keys; any other role, such as 7, gets the error key's text.
    return get_localized_text(role < 3 ? keys[role] : "GT_USER_ROLE_ERR");
}

int user_workspace::compare_rfid_serials(const rfid_reader::rfid_tag* tag) const {
    const user_cont& owner = logged_user();
    // Lengths must match first; equal lengths then compare at most 10 bytes, the size of
    // rfid_serial.
    if (tag->serial_len != owner.rfid_ser_len) return 1;
    const std::size_t n = std::min<std::size_t>(owner.rfid_ser_len, user_cont::max_serial_length);
    return std::memcmp(tag->serial, owner.rfid_serial, n) == 0 ? 0 : 1;
}

void user_workspace::init_measured(std::vector<double> values, tm* start, tm* end, unsigned long length) {
    user_workspace_log.debug("Initing basic measuring parameters");
    last_measurement = std::make_unique<measurement>();
    // Passing this makes the ids come from get_measured_user, so a sub-user is recorded as the
    // measuree.
    measurement::init_measuring(last_measurement.get(), this, values, start, end, length);
}
