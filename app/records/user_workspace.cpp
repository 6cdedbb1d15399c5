#include "app/records/user_workspace.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

#include "app/dictionary/dictionary.h"

user_workspace::user_workspace(user_cont* logged_user)
    : last_measurement(std::make_unique<measurement>()),
      picked_measurement(std::make_unique<measurement>()),
      user(logged_user) {}

user_workspace::~user_workspace() = default;

const char* user_workspace::get_role_string() const {
    static const char* const keys[] = {"GT_USER_ROLE_PAC", "GT_USER_ROLE_EMP", "GT_USER_ROLE_ADM"};
    const std::uint8_t role = get_role();
    return get_localized_text(role < 3 ? keys[role] : "GT_USER_ROLE_ERR");
}

int user_workspace::compare_rfid_serials(const rfid_reader::rfid_tag* tag) const {
    if (tag->serial_len != user->rfid_ser_len) return 1;
    const std::size_t n = std::min<std::size_t>(user->rfid_ser_len, user_cont::max_serial_length);
    return std::memcmp(tag->serial, user->rfid_serial, n) == 0 ? 0 : 1;
}

void user_workspace::init_measured(std::vector<double> values, tm* start, tm* end, unsigned long length) {
    spdlog::debug("user_workspace.cpp - Initing basic measuring parameters");
    last_measurement = std::make_unique<measurement>();
    measurement::init_measuring(last_measurement.get(), this, values, start, end, length);
}
