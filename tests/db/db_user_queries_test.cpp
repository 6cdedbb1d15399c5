/*
 * Exercises the driver's user queries against the db_test fixture's database: inserts, lookups by
 * name or card, credentials, availability, status, card and count updates. The add helper inserts
 * through insert_user and then reads the new id back with raw SQL. exec rewrites rows or the
 * schema directly to reach states the driver's own calls cannot make, such as NULL columns,
 * oversized values and dropped constraints. log_capture checks the exact lines the driver logs. As
 * these expectations use them, the return codes are 0 for success, 1 for a statement or column
 * failure, 2 for a wrong number of rows, and 3 for taken or not allowed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/records/user_records.h"
#include "db/db_result.h"
#include "db/password_hash.h"
#include "db/user_cred.h"
#include "tests/support/db_test_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Each checked driver log line starts with this text, followed by the function name and the
// message.
const std::string prefix = "db_driver.cpp - fnc: ";

// tm_year counts from 1900 and tm_mon from zero, so 85 and 4 give 1985-05-17, the same date later
// written as SQL. serial is taken by value, so its data stays alive through the constructor call;
// an empty vector gives length 0.
user_cont make_user(const std::string& username, std::uint8_t role, std::vector<unsigned char> serial = {}) {
    tm birth{};
    birth.tm_year = 85;
    birth.tm_mon = 4;
    birth.tm_mday = 17;
    const tm none{};
    return user_cont(0, serial.data(), serial.size(), username, "Anna", "Nowak", "", role, none, none, none, birth);
}

class user_queries : public db_test {
protected:
    // Inserts a user and returns its id.
    unsigned long add(const std::string& username, std::uint8_t role = 0, std::vector<unsigned char> serial = {},
                      const char* password = "secret") {
        user_cont user = make_user(username, role, serial);
        EXPECT_EQ(db->insert_user(&user, password), 0);
        // The id comes from a lookup by username, so every name passed to add must be unique in
        // the table.
        return std::stoul(scalar("SELECT id FROM vg_users WHERE username = '" + username + "'"));
    }
};

TEST_F(user_queries, inserted_user_reads_back_by_name_and_by_card) {
    add("anna", 1, {0x0A, 0x1B, 0x2C, 0x3D});
    user_cont by_name;
    ASSERT_EQ(db->query_user_data(&by_name, "anna", nullptr, 0), 0);
    EXPECT_EQ(by_name.username, "anna");
    EXPECT_EQ(by_name.name, "Anna");
    EXPECT_EQ(by_name.lastname, "Nowak");
    EXPECT_EQ(by_name.role, 1);
    EXPECT_EQ(by_name.measure_count, 0u);
    EXPECT_EQ(by_name.date_of_birth.tm_year, 85);
    EXPECT_EQ(by_name.date_of_birth.tm_mon, 4);
    EXPECT_EQ(by_name.date_of_birth.tm_mday, 17);
    ASSERT_EQ(by_name.rfid_ser_len, 4);
    // Compared byte by byte, because the serial is binary and not a terminated string.
    EXPECT_EQ(std::memcmp(by_name.rfid_serial, "\x0A\x1B\x2C\x3D", 4), 0);

    unsigned char card[] = {0x0A, 0x1B, 0x2C, 0x3D};
    user_cont by_card;
    ASSERT_EQ(db->query_user_data(&by_card, nullptr, card, 4), 0);
    // Reading by card must reach the same row as reading by name.
    EXPECT_EQ(by_card.id, by_name.id);
}

// The three time columns share a type, as do the three names: a value read
// into a neighbour's field would pass a check of the types alone.
TEST_F(user_queries, every_column_lands_in_its_own_field) {
    const unsigned long id = add("anna", 2, {9, 8, 7});
    // Every column gets a distinct value, so a value read into a neighbouring field would show as
    // a mismatch.
    exec(
        "UPDATE vg_users SET description = 'left knee', name = 'Anna Maria', lastname = 'Nowak-Kowalska', "
        "reg_date = '2021-02-03 04:05:06', last_login_date = '2022-03-04 05:06:07', "
        "created_at = '2020-01-02 03:04:05', date_of_birth = '1985-05-17', measure_count = 41");
    user_cont user;
    ASSERT_EQ(db->query_user_data(&user, "anna", nullptr, 0), 0);
    EXPECT_EQ(user.id, id);
    EXPECT_EQ(user.role, 2);
    EXPECT_EQ(user.username, "anna");
    EXPECT_EQ(user.description, "left knee");
    EXPECT_EQ(user.name, "Anna Maria");
    EXPECT_EQ(user.lastname, "Nowak-Kowalska");
    ASSERT_EQ(user.rfid_ser_len, 3);
    EXPECT_EQ(std::memcmp(user.rfid_serial, "\x09\x08\x07", 3), 0);
    // read is a reference into user, so each entry inspects the real field rather than a copy.
    struct time_case {
        const char* column;
        const tm& read;
        int year, month, day, hour;
    } times[] = {
        {"reg_date", user.reg_date, 2021, 2, 3, 4},
        {"last_login_date", user.last_login_date, 2022, 3, 4, 5},
        {"created_at", user.created_at, 2020, 1, 2, 3},
        {"date_of_birth", user.date_of_birth, 1985, 5, 17, 0},
    };
    for (const time_case& t : times) {
        SCOPED_TRACE(t.column);
        // reg_date '2021-02-03 04:05:06' is stored as tm_year 121 and tm_mon 1; adding 1900 and 1
        // gives back the calendar values.
        EXPECT_EQ(t.read.tm_year + 1900, t.year);
        EXPECT_EQ(t.read.tm_mon + 1, t.month);
        EXPECT_EQ(t.read.tm_mday, t.day);
        // date_of_birth is a date with no time, so its hour must read as 0.
        EXPECT_EQ(t.read.tm_hour, t.hour);
    }
    EXPECT_EQ(user.measure_count, 41u);
}

TEST_F(user_queries, serial_wins_over_username) {
    add("first", 0, {1, 2, 3, 4});
    add("second", 0, {5, 6, 7, 8});
    unsigned char card[] = {5, 6, 7, 8};
    user_cont user;
    // Name and card point at different users; the card decides, so "second" comes back.
    ASSERT_EQ(db->query_user_data(&user, "first", card, 4), 0);
    EXPECT_EQ(user.username, "second");
}

TEST_F(user_queries, lookup_without_name_or_card_fails) {
    log_capture log;
    user_cont user;
    EXPECT_EQ(db->query_user_data(&user, nullptr, nullptr, 0), 1);
    EXPECT_TRUE(log.contains(spdlog::level::err, prefix + "query_user_data. The function must be called with either "
                                                          "uname or rfid serial number"));
}

TEST_F(user_queries, user_without_card_reads_back_as_no_card) {
    add("nocard");
    // A user without a card is stored as an empty non-NULL binary value, not as NULL.
    EXPECT_EQ(scalar("SELECT rfid_serial IS NOT NULL AND LENGTH(rfid_serial) = 0 FROM vg_users"), "1");
    user_cont user;
    // Stale values are preset, so the read must clear both the length and the first byte, not just
    // leave them alone.
    user.rfid_ser_len = 3;
    user.rfid_serial[0] = 9;
    ASSERT_EQ(db->query_user_data(&user, "nocard", nullptr, 0), 0);
    EXPECT_EQ(user.rfid_ser_len, 0);
    EXPECT_EQ(user.rfid_serial[0], 0);
}

TEST_F(user_queries, null_last_login_is_accepted_and_a_set_one_is_read) {
    add("anna");
    log_capture log;
    user_cont user;
    user.last_login_date.tm_year = 77;
    ASSERT_EQ(db->query_user_data(&user, "anna", nullptr, 0), 0);
    // A NULL last_login_date is only logged at debug level; the field keeps its earlier value and
    // the lookup still returns 0.
    EXPECT_EQ(user.last_login_date.tm_year, 77);
    EXPECT_TRUE(log.contains(spdlog::level::debug, prefix + "query_user_data. Last_login_date is NULL!"));

    exec("UPDATE vg_users SET last_login_date = '2024-03-01 10:22:33'");
    ASSERT_EQ(db->query_user_data(&user, "anna", nullptr, 0), 0);
    // 124 is 2024 minus 1900.
    EXPECT_EQ(user.last_login_date.tm_year, 124);
    EXPECT_EQ(user.last_login_date.tm_hour, 10);
    EXPECT_EQ(user.last_login_date.tm_sec, 33);
}

TEST_F(user_queries, null_password_fails_the_lookup) {
    add("anna");
    // The column is relaxed to accept NULL, a state insert_user cannot produce.
    exec("ALTER TABLE vg_users MODIFY password VARCHAR(255) NULL");
    exec("UPDATE vg_users SET password = NULL");
    log_capture log;
    user_cont user;
    EXPECT_EQ(db->query_user_data(&user, "anna", nullptr, 0), 1);
    EXPECT_TRUE(log.contains(spdlog::level::debug, prefix + "query_user_data. Failed to read password"));
    EXPECT_TRUE(log.contains(spdlog::level::err, prefix + "query_user_data. Failed to retrieve some critical data."));
    // The failure returns 1 without clearing fields that were already read.
    EXPECT_EQ(user.username, "anna");  // filled before the failure stays
}

TEST_F(user_queries, serial_of_eleven_bytes_is_reported_and_ignored) {
    add("anna", 0, {1, 2, 3, 4});
    // Eleven bytes is one over the 10-byte limit that the log message names.
    exec("UPDATE vg_users SET rfid_serial = X'0102030405060708090A0B'");
    log_capture log;
    user_cont user;
    user.rfid_ser_len = 2;
    user.rfid_serial[0] = 0x77;
    ASSERT_EQ(db->query_user_data(&user, "anna", nullptr, 0), 0);
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             prefix + "query_user_data. RFID is longer than 10 Bytes which should be impossible."));
    // The oversized serial is logged and skipped while the lookup returns 0, so the preset length
    // and byte remain.
    EXPECT_EQ(user.rfid_ser_len, 2);
    EXPECT_EQ(user.rfid_serial[0], 0x77);
}

TEST_F(user_queries, credentials_of_unknown_and_duplicate_names_are_row_count_errors) {
    add("anna");
    user_cred cred;
    log_capture log;
    EXPECT_EQ(db->query_user_credentials(&cred, "nobody"), 2);
    EXPECT_TRUE(log.contains(spdlog::level::err, prefix + "query_user_credentials. Expected 1 result but got 0!"));

    // Dropping the unique index allows a second "anna", so every lookup by this name then finds
    // two rows and returns 2.
    exec("ALTER TABLE vg_users DROP INDEX uq_users_username");
    add("anna");
    EXPECT_EQ(db->query_user_credentials(&cred, "anna"), 2);
    user_cont user;
    EXPECT_EQ(db->query_user_data(&user, "anna", nullptr, 0), 2);
    EXPECT_EQ(db->is_username_available("anna"), 2);
    EXPECT_EQ(db->can_login_subuser("anna"), 2);
}

TEST_F(user_queries, password_is_stored_as_argon2id_never_in_clear) {
    add("anna", 0, {}, "correct horse");
    const std::string stored = scalar("SELECT password FROM vg_users");
    EXPECT_TRUE(is_password_hash(stored.c_str()));
    EXPECT_EQ(stored.find("correct horse"), std::string::npos);
    // The encoded hash carries its cost parameters; this checks the memory, pass and lane settings
    // the hash was made with.
    EXPECT_NE(stored.find("m=19456,t=2,p=1"), std::string::npos);

    user_cred cred;
    ASSERT_EQ(db->query_user_credentials(&cred, "anna"), 0);
    EXPECT_STREQ(cred.username, "anna");
    EXPECT_EQ(std::string(cred.password), stored);
    EXPECT_EQ(cred.status, 1);
    EXPECT_TRUE(verify_password("correct horse", cred.password));
    // A password that differs by one letter's case must fail.
    EXPECT_FALSE(verify_password("correct horsE", cred.password));

    // The full record reads the password column too; a hash must fit its buffer.
    user_cont user;
    EXPECT_EQ(db->query_user_data(&user, "anna", nullptr, 0), 0);
}

TEST_F(user_queries, empty_password_is_refused_before_any_statement) {
    user_cont user = make_user("anna", 0);
    log_capture log;
    // Both an empty string and null return 2 before any row is written, as the count of 0
    // confirms.
    EXPECT_EQ(db->insert_user(&user, ""), 2);
    EXPECT_EQ(db->insert_user(&user, nullptr), 2);
    EXPECT_TRUE(log.contains(spdlog::level::err, prefix + "insert_user. Password musn't be null or empty"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_users"), "0");
}

TEST_F(user_queries, legacy_clear_text_password_is_upgraded_to_a_hash) {
    const unsigned long id = add("anna");
    exec("UPDATE vg_users SET password = 'old-secret'");
    user_cred cred;
    ASSERT_EQ(db->query_user_credentials(&cred, "anna"), 0);
    // A legacy row holds the clear-text password, and verify_password still accepts a match
    // against it.
    EXPECT_FALSE(is_password_hash(cred.password));
    EXPECT_TRUE(verify_password("old-secret", cred.password));

    // Storing the same password again through update_user_password replaces the clear text with a
    // hash.
    ASSERT_EQ(db->update_user_password(id, "old-secret"), 0);
    ASSERT_EQ(db->query_user_credentials(&cred, "anna"), 0);
    EXPECT_TRUE(is_password_hash(cred.password));
    EXPECT_TRUE(verify_password("old-secret", cred.password));
    // An id with no row and an empty password both return 2.
    EXPECT_EQ(db->update_user_password(id + 100, "x"), 2);
    EXPECT_EQ(db->update_user_password(id, ""), 2);
}

// Text columns land in fixed buffers that also hold a terminator: a value that
// fills its buffer, or is longer, is a column error, never a cut or unterminated
// string. Legacy clear-text passwords are kept as they were typed, multi-byte
// characters included, so one can outgrow the credential buffer.
TEST_F(user_queries, text_that_fills_its_buffer_is_a_column_error) {
    // The constraint is dropped so usernames of any byte length can be written directly.
    exec("ALTER TABLE vg_users DROP CONSTRAINT ck_users_username_bytes");
    // Builds exactly n bytes from two-byte "ż" characters, adding one 'a' when n is odd; for
    // example, n = 5 gives "żż" (4 bytes) plus 'a'. This makes the byte count differ from the
    // character count.
    auto bytes = [](std::size_t n) {
        std::string text;
        while (text.size() + 2 <= n) text += "ż";
        if (text.size() < n) text += 'a';
        return text;
    };
    struct text_case {
        const char* column;
        std::size_t buffer;
        std::size_t length;
        int rv;
    } cases[] = {
        {"password", sizeof(user_cred::password), sizeof(user_cred::password) - 1, 0},
        {"password", sizeof(user_cred::password), sizeof(user_cred::password), 1},
        {"password", sizeof(user_cred::password), sizeof(user_cred::password) + 1, 1},
        {"username", sizeof(user_cred::username), sizeof(user_cred::username) - 1, 0},
        {"username", sizeof(user_cred::username), sizeof(user_cred::username), 1},
        {"username", sizeof(user_cred::username), sizeof(user_cred::username) + 1, 1},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " of " + std::to_string(c.length) + " bytes");
        exec("DELETE FROM vg_users");
        const unsigned long id = add("anna");
        const std::string value = bytes(c.length);
        ASSERT_EQ(value.size(), c.length);
        exec("UPDATE vg_users SET " + std::string(c.column) + " = '" + value + "'");
        if (std::string(c.column) == "password") {
            user_cred cred;
            // Filled with 'x' and a marker status, so a failed read that left the buffer alone
            // would be caught.
            std::memset(cred.password, 'x', sizeof cred.password);
            cred.status = 0x7f;
            EXPECT_EQ(db->query_user_credentials(&cred, "anna"), c.rv);
            if (c.rv == 0) {
                EXPECT_EQ(std::string(cred.password), value);
            } else {
                EXPECT_EQ(cred.password[0], '\0');  // nothing of a failed read is kept
            }
        } else {
            std::string name;
            // Read back by id, because the stored name has just changed and a lookup by "anna"
            // would find nothing.
            EXPECT_EQ(db->query_username(name, id), c.rv);
            if (c.rv == 0) {
                EXPECT_EQ(name, value);
            }
        }
    }
}

TEST_F(user_queries, sub_user_login_is_for_patients_only) {
    add("patient", 0);
    add("employee", 1);
    add("admin", 2);
    // Only role 0 may log in as a sub-user; roles 1 and 2 return 3, and an unknown name returns 2.
    EXPECT_EQ(db->can_login_subuser("patient"), 0);
    EXPECT_EQ(db->can_login_subuser("employee"), 3);
    EXPECT_EQ(db->can_login_subuser("admin"), 3);
    EXPECT_EQ(db->can_login_subuser("nobody"), 2);
}

// A disabled account is found by none of the lookups that log in or name a
// person, and by all the others; its name and card stay taken.
TEST_F(user_queries, disabled_account_is_refused_where_a_person_logs_in_or_is_named) {
    const unsigned long id = add("anna", 0, {1, 2, 3, 4});
    add("bob", 0, {5, 6, 7, 8});
    unsigned char anna_card[] = {1, 2, 3, 4}, bob_card[] = {5, 6, 7, 8};
    struct lookup {
        const char* name;
        bool refused_when_disabled;
        // refused_when_disabled marks the lookups that return 2 for a disabled account; the others
        // must still return 0.
        std::function<int()> run;
    };
    const std::vector<lookup> lookups = {
        {"active data by name", true,
         [&] {
             user_cont u;
             return db->query_active_user_data(&u, "anna", nullptr, 0);
         }},
        {"active data by card", true,
         [&] {
             user_cont u;
             return db->query_active_user_data(&u, nullptr, anna_card, 4);
         }},
        {"measured person by name", true, [&] { return db->can_login_subuser("anna"); }},
        {"data by name", false,
         [&] {
             user_cont u;
             return db->query_user_data(&u, "anna", nullptr, 0);
         }},
        {"data by card", false,
         [&] {
             user_cont u;
             return db->query_user_data(&u, nullptr, anna_card, 4);
         }},
        {"credentials", false,
         [&] {
             user_cred cred;
             return db->query_user_credentials(&cred, "anna");
         }},
    };
    // Reads the status through the credential lookup, which still finds a disabled account.
    auto status_seen = [&] {
        user_cred cred;
        EXPECT_EQ(db->query_user_credentials(&cred, "anna"), 0);
        return cred.status;
    };
    auto disabled_name = [&](const char* username, unsigned char* card) {
        std::string out;
        const int rv = db->query_disabled_username(out, username, card, card ? 4 : 0);
        // Returns the found name, or the return code in angle brackets, so a name and a failure
        // are compared in one expectation.
        return rv == 0 ? out : "<" + std::to_string(rv) + ">";
    };

    EXPECT_EQ(status_seen(), 1) << "a new user is active";
    for (const lookup& l : lookups) EXPECT_EQ(l.run(), 0) << "active: " << l.name;
    // While anna is active, the lookup for disabled names returns 2.
    EXPECT_EQ(disabled_name("anna", nullptr), "<2>");

    ASSERT_EQ(db->update_user_status(id, 0), 0);
    EXPECT_EQ(status_seen(), 0);
    for (const lookup& l : lookups) EXPECT_EQ(l.run(), l.refused_when_disabled ? 2 : 0) << "disabled: " << l.name;
    EXPECT_EQ(disabled_name("anna", nullptr), "anna");
    EXPECT_EQ(disabled_name(nullptr, anna_card), "anna");
    EXPECT_EQ(disabled_name("bob", nullptr), "<2>") << "an active account is not disabled";
    EXPECT_EQ(disabled_name(nullptr, bob_card), "<2>");
    EXPECT_EQ(disabled_name("nobody", nullptr), "<2>");
    EXPECT_EQ(db->is_username_available("anna"), 3) << "a disabled user's name stays taken";
    EXPECT_EQ(db->is_rfid_serial_available(anna_card, 4), 3) << "a disabled user's card stays taken";
    user_cont bob;
    EXPECT_EQ(db->query_active_user_data(&bob, nullptr, bob_card, 4), 0) << "others are not touched";

    ASSERT_EQ(db->update_user_status(id, 1), 0);
    // Setting the status the row already has still returns 0, not the no-row code.
    ASSERT_EQ(db->update_user_status(id, 1), 0) << "setting the status it has is no failure";
    for (const lookup& l : lookups) EXPECT_EQ(l.run(), 0) << "enabled again: " << l.name;
    EXPECT_EQ(disabled_name("anna", nullptr), "<2>");

    unsigned long found = 0;
    EXPECT_EQ(db->query_user_id(found, "anna"), 0);
    EXPECT_EQ(found, id);
    EXPECT_EQ(db->query_user_id(found, "nobody"), 2);
}

TEST_F(user_queries, availability_of_names_and_cards) {
    add("anna", 0, {1, 2, 3, 4});
    unsigned char taken[] = {1, 2, 3, 4}, free_card[] = {1, 2, 3, 5};
    EXPECT_EQ(db->is_username_available("anna"), 3);
    EXPECT_EQ(db->is_username_available("bob"), 0);
    EXPECT_EQ(db->is_rfid_serial_available(taken, 4), 3);
    EXPECT_EQ(db->is_rfid_serial_available(free_card, 4), 0);
    // A three-byte prefix of a taken card is free: the whole serial, length included, is compared.
    EXPECT_EQ(db->is_rfid_serial_available(taken, 3), 0);
}

// The availability check and the insert are two steps, so the table itself
// refuses a second holder of a card; users without a card are not holders.
TEST_F(user_queries, a_card_has_one_holder) {
    add("anna", 0, {1, 2, 3, 4});
    log_capture log;
    user_cont second = make_user("bob", 0, {1, 2, 3, 4});
    // The insert is refused with 3 and no row is added, so "bob" stays available.
    EXPECT_EQ(db->insert_user(&second, "pw"), 3);
    EXPECT_TRUE(log.contains(spdlog::level::err, prefix + "insert_user. The card is held by another user."));
    EXPECT_EQ(db->is_username_available("bob"), 0);

    const unsigned long carol = add("carol");
    add("dave");
    unsigned char held[] = {1, 2, 3, 4}, fresh[] = {1, 2, 3, 4, 5};
    // An update to a card held by someone else is also refused with 3.
    EXPECT_EQ(db->update_user_rfid(carol, held, 4), 3);
    EXPECT_EQ(db->update_user_rfid(carol, fresh, 5), 0);
    EXPECT_EQ(db->update_user_rfid(carol, nullptr, 0), 0);
    // carol and dave both hold an empty serial at the same time, so the one-holder rule does not
    // cover empty cards.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_users WHERE rfid_serial = ''"), "2");
}

TEST_F(user_queries, card_update_count_increment_and_name_lookup) {
    const unsigned long id = add("anna");
    unsigned char card[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03};
    EXPECT_EQ(db->update_user_rfid(id, card, 7), 0);
    // The count follows the measurement numbers and never goes back.
    EXPECT_EQ(db->increment_user_measurement_count(id, 1), 0);
    EXPECT_EQ(db->increment_user_measurement_count(id, 2), 0);
    EXPECT_EQ(db->increment_user_measurement_count(id, 2), 0);
    EXPECT_EQ(db->increment_user_measurement_count(id, 1), 0);
    user_cont user;
    ASSERT_EQ(db->query_user_data(&user, "anna", nullptr, 0), 0);
    // Calls with 1, 2, 2 and 1 leave the count at 2, the highest number seen.
    EXPECT_EQ(user.measure_count, 2u);
    ASSERT_EQ(user.rfid_ser_len, 7);
    EXPECT_EQ(std::memcmp(user.rfid_serial, card, 7), 0);

    std::string name;
    EXPECT_EQ(db->query_username(name, id), 0);
    EXPECT_EQ(name, "anna");
    log_capture log;
    // An id with no row returns 2 and logs the zero count.
    EXPECT_EQ(db->query_username(name, id + 1), 2);
    EXPECT_TRUE(log.contains(spdlog::level::err, prefix + "query_username. Got 0 results! Expected 1."));
}

// Names travel as bound parameters: quotes, wildcards, backslashes and non-ASCII
// text are stored and read back as they are; a name the station could not read
// back whole (more than 63 bytes) is refused when stored.
TEST_F(user_queries, names_are_stored_verbatim_or_refused) {
    const std::string cases[] = {
        "O'Brien", "x'; DROP TABLE vg_users; --", "100%_\\N \"q\"", "Łódź żółw", std::string(63, 'a'),
    };
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        user_cont user = make_user(name, 0);
        user.name = name;
        ASSERT_EQ(db->insert_user(&user, "pw"), 0);
        EXPECT_EQ(db->is_username_available(name.c_str()), 3);
        user_cont back;
        ASSERT_EQ(db->query_user_data(&back, name.c_str(), nullptr, 0), 0);
        EXPECT_EQ(back.username, name);
        EXPECT_EQ(back.name, name);
        user_cred cred;
        ASSERT_EQ(db->query_user_credentials(&cred, name.c_str()), 0);
        EXPECT_EQ(std::string(cred.username), name);
    }
    // All five names were stored as separate rows; none was lost or merged.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM vg_users"), "5");

    user_cont too_long = make_user(std::string(64, 'b'), 0);
    // 64 single-byte characters is one byte over the limit and returns 1.
    EXPECT_EQ(db->insert_user(&too_long, "pw"), 1);
    user_cont wide = make_user(std::string(32, 'b') + "ż", 0);  // 33 characters, 34 bytes: fits
    EXPECT_EQ(db->insert_user(&wide, "pw"), 0);
    std::string wide_name(31, 'c');
    for (int i = 0; i < 17; ++i) wide_name += "ż";  // 48 characters, 65 bytes
    user_cont too_wide = make_user(wide_name, 0);
    // 48 characters is under the limit, but 65 bytes is over it, so the limit is counted in bytes.
    EXPECT_EQ(db->insert_user(&too_wide, "pw"), 1);
}

TEST(db_connection, failed_connect_leaves_the_driver_closed_and_queries_fail) {
    log_capture log;
    // Nothing answers on port 1 of the loopback address, so the connect fails and the constructor
    // logs it.
    db_driver db("127.0.0.1", "nobody", "wrong", "nothing", 1, "", 0);
    EXPECT_FALSE(db.is_open());
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "db_driver.cpp - (test/debug) constructor error. Failed to connect to database"));
    // On a closed driver, a query fails at statement preparation and returns 1.
    EXPECT_EQ(db.is_username_available("anna"), 1);
    EXPECT_TRUE(log.contains(spdlog::level::err, prefix + "is_username_available. Failed to init prepared statement."));

    db_driver_conf conf;
    conf.host = "127.0.0.1";
    conf.port = 1;
    // The constructor that takes a configuration must end in the same closed state.
    db_driver from_conf(&conf);
    EXPECT_FALSE(from_conf.is_open());
    EXPECT_EQ(from_conf.is_username_available("anna"), 1);
}

}  // namespace
