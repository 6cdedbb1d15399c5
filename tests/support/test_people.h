#pragma once
#include <cstdint>
#include <vector>

#include "spi/rfid_reader.h"

class db_driver;

// A person of the test database, with a card.
struct test_person {
    const char* username;
    const char* password;
    std::uint8_t role;  // 0 patient, 1 employee, 2 administrator
    std::vector<std::uint8_t> card;
};

inline const test_person test_nurse{"nurse", "Nurse-Pass1", 1, {0x1A, 0x2B, 0x3C, 0x4D}};
inline const test_person test_patient{"patient1", "Patient-Pass1", 0, {0x2A, 0x3B, 0x4C, 0x5D}};
inline const test_person test_admin{"admin", "Admin-Pass1", 2, {0x3A, 0x4B, 0x5C, 0x6D}};

// Stores `p` (fails the test when it cannot) and returns its id.
unsigned long add_test_person(db_driver& db, const test_person& p);

// The card of `p` as the reader hands it over.
rfid_reader::rfid_tag card_of(const test_person& p);
