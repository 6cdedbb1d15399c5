#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/records/measurement_header.h"

// One person known to the station, as read from vg_users.
// Roles: 0 patient (measured person), 1 employee, 2 administrator.
class user_cont {
public:
    static constexpr std::size_t max_serial_length = 10;

    user_cont() = default;
    // Copies at most 10 serial bytes (the length is clamped alike); password
    // empty, measure_count 0 until a query fills it, no headers.
    user_cont(unsigned long id, const unsigned char* serial, std::size_t serial_length, std::string username,
              std::string name, std::string lastname, std::string description, std::uint8_t role, const tm& reg_date,
              const tm& last_login_date, const tm& created_at, const tm& date_of_birth);

    // Writes every field to the debug log, the card by its tail only.
    void log_user_to_debug() const;

    unsigned long id = 0;
    std::uint32_t measure_count = 0;
    std::string password;
    unsigned char rfid_serial[max_serial_length] = {};
    std::uint8_t rfid_ser_len = 0;  // 0 = no card
    std::string username;
    std::string name;
    std::string lastname;
    std::string description;
    std::uint8_t role = 0;
    tm reg_date{};
    tm last_login_date{};
    tm created_at{};
    tm date_of_birth{};
    std::vector<std::unique_ptr<measurement_header>> measurement_headers;  // newest first
};
