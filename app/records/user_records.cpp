/*
 * Builds a user record from its database fields and writes it to the debug log. The constructor
 * moves the strings in and copies at most max_serial_length card bytes. The dump names the card
 * only through card_tail and writes dates through format_time.
 */
#include "app/records/user_records.h"

#include <algorithm>
#include <cstring>

#include "app/logging/card_tail.h"
#include "app/records/record_time.h"
#include "app/records/records_log.h"

user_cont::user_cont(unsigned long user_id, const unsigned char* serial, std::size_t serial_length,
                     std::string user_name, std::string first_name, std::string last_name, std::string text,
                     std::uint8_t user_role, const tm& registered, const tm& last_login, const tm& created,
                     const tm& birth)
    : id(user_id),
      rfid_ser_len(static_cast<std::uint8_t>(std::min(serial_length, max_serial_length))),
      username(std::move(user_name)),
      name(std::move(first_name)),
      lastname(std::move(last_name)),
      description(std::move(text)),
      role(user_role),
      reg_date(registered),
      last_login_date(last_login),
      created_at(created),
      date_of_birth(birth) {
    // Copies only when there is a source and a non-zero clamped length; otherwise rfid_serial
    // stays all zero.
    if (serial && rfid_ser_len) std::memcpy(rfid_serial, serial, rfid_ser_len);
}

void user_cont::log_user_to_debug() const {
    user_cont_log.debug("User ID: {0}", id);
    // Only the tail is logged, never the whole serial that a card login accepts.
    user_cont_log.debug("User RFID: {0}", card_tail(rfid_serial, rfid_ser_len));
    user_cont_log.debug("User rfid_ser_len: {0}", rfid_ser_len);
    user_cont_log.debug("User username: {0}", username);
    user_cont_log.debug("User name: {0}", name);
    user_cont_log.debug("User lastname: {0}", lastname);
    user_cont_log.debug("User description: {0}", description);
    user_cont_log.debug("User role: {0}", role);
    user_cont_log.debug("User reg_date: {0}", format_time(reg_date));
    user_cont_log.debug("User last_login_date: {0}", format_time(last_login_date));
    user_cont_log.debug("User created_at_date: {0}", format_time(created_at));
    user_cont_log.debug("User date_of_birth: {0}", format_time(date_of_birth));
}
