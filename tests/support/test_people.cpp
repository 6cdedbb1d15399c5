/*
 * Stores a test person with fixed name, last name and birth date through db_driver, and turns a
 * person's card bytes into a reader tag.
 */
#include "tests/support/test_people.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/records/user_records.h"
#include "db/db_driver.h"

unsigned long add_test_person(db_driver& db, const test_person& p) {
    user_cont u;
    u.username = p.username;
    u.name = "Name";
    u.lastname = "Lastname";
    u.role = p.role;
    // tm_year counts from 1900, so 80 means 1980.
    u.date_of_birth.tm_year = 80;
    u.date_of_birth.tm_mday = 1;
    std::memcpy(u.rfid_serial, p.card.data(), p.card.size());
    // The length records how many card bytes are valid: four for each test person shown.
    u.rfid_ser_len = static_cast<std::uint8_t>(p.card.size());
    EXPECT_EQ(db.insert_user(&u, p.password), 0) << p.username;
    user_cont stored;
    // The new id is taken from the row read back by username.
    EXPECT_EQ(db.query_user_data(&stored, p.username, nullptr, 0), 0) << p.username;
    return stored.id;
}

rfid_reader::rfid_tag card_of(const test_person& p) {
    rfid_reader::rfid_tag tag;
    std::memcpy(tag.serial, p.card.data(), p.card.size());
    tag.serial_len = static_cast<std::uint8_t>(p.card.size());
    return tag;
}
