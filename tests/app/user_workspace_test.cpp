/*
 * Unit tests of user_cont and user_workspace. make_user builds a user with a given id, role and
 * card serial, and tag builds a reader tag from bytes. The tests cover serial clamping at
 * construction and card matching against a tag. They also cover the measured person switching from
 * the logged-in user to a set sub-user, role-to-localised-text mapping, logic_error from accessors
 * when there is no user, and a debug log that shows only the card's last two bytes.
 */
#include "app/records/user_workspace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "app/workspace/localisation.h"
#include "tests/support/log_capture.h"

namespace {

// The returned pointer is handed to user_workspace or a unique_ptr by each test. An empty serial
// passes size 0. The zeroed tm fills all four date fields.
user_cont* make_user(unsigned long id, const std::string& username, std::uint8_t role,
                     std::vector<unsigned char> serial = {}) {
    const tm none{};
    return new user_cont(id, serial.data(), serial.size(), username, "N", "L", "", role, none, none, none, none);
}

rfid_reader::rfid_tag tag(std::vector<unsigned char> serial) {
    rfid_reader::rfid_tag t;
    if (!serial.empty()) std::memcpy(t.serial, serial.data(), serial.size());
    // The length is stored as a uint8_t alongside the copied bytes, and an empty vector gives
    // length 0 with nothing copied.
    t.serial_len = static_cast<std::uint8_t>(serial.size());
    return t;
}

TEST(user_cont, serial_is_clamped_to_ten_bytes) {
    // Twelve bytes go in and ten are kept: the length is 10 and index 9 holds the tenth input
    // byte, 10.
    std::unique_ptr<user_cont> user(make_user(1, "a", 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(user->rfid_ser_len, 10);
    EXPECT_EQ(user->rfid_serial[9], 10);
    EXPECT_TRUE(user->password.empty());
    EXPECT_TRUE(user->measurement_headers.empty());
}

TEST(user_workspace, card_comparison) {
    user_workspace ws(make_user(1, "a", 1, {0xA, 0xB, 0xC, 0xD}));
    struct card_case {
        std::vector<unsigned char> serial;
        int expected;
    } cases[] = {
        {{0xA, 0xB, 0xC, 0xD}, 0},
        {{0xA, 0xB, 0xC, 0xE}, 1},
        {{0xA, 0xB, 0xC, 0xD, 0x1, 0x2, 0x3}, 1},  // same first 4 bytes, other length
        {{}, 1},
    };
    // 0 means a match. A differing byte, a longer tag with the same prefix, or an empty tag
    // against a four-byte card each give 1.
    for (const card_case& c : cases) {
        const auto t = tag(c.serial);
        EXPECT_EQ(ws.compare_rfid_serials(&t), c.expected) << c.serial.size();
    }
    user_workspace no_card(make_user(2, "b", 1));
    const auto empty = tag({});
    // A user without a card and an empty tag both have length 0, which counts as a match.
    EXPECT_EQ(no_card.compare_rfid_serials(&empty), 0);
}

TEST(user_workspace, measured_person_falls_back_to_the_user) {
    user_workspace ws(make_user(1, "employee", 1));
    ws.get_user()->measurement_headers.push_back(std::make_unique<measurement_header>());
    EXPECT_FALSE(ws.has_subuser());
    EXPECT_EQ(ws.get_measured_username(), "employee");
    EXPECT_EQ(ws.get_measured_id(), 1u);
    EXPECT_EQ(ws.get_user_measur_headers().size(), 1u);

    // After set_subuser, the measured name, id and header list come from the sub-user, while
    // get_username still names the logged-in user.
    ws.set_subuser(make_user(2, "patient", 0));
    EXPECT_EQ(ws.get_measured_username(), "patient");
    EXPECT_EQ(ws.get_measured_id(), 2u);
    EXPECT_TRUE(ws.get_user_measur_headers().empty());
    EXPECT_EQ(ws.get_username(), "employee");
    EXPECT_NE(ws.get_last_hx_measuring(), nullptr);
    EXPECT_NE(ws.get_picked_hx_measuring(), nullptr);
}

TEST(user_workspace, role_strings) {
    struct role_case {
        std::uint8_t role;
        const char* key;
    } cases[] = {{0, "GT_USER_ROLE_PAC"}, {1, "GT_USER_ROLE_EMP"}, {2, "GT_USER_ROLE_ADM"}, {5, "GT_USER_ROLE_ERR"}};
    for (const role_case& c : cases) {
        user_workspace ws(make_user(1, "a", c.role));
        EXPECT_STREQ(ws.get_role_string(), get_localized_text(c.key));
    }
}

TEST(user_workspace, accessors_without_a_user_say_what_is_missing) {
    user_workspace ws(nullptr);
    rfid_reader::rfid_tag tag;
    EXPECT_FALSE(ws.has_user());
    EXPECT_THROW(ws.get_user_id(), std::logic_error);
    EXPECT_THROW(ws.get_role(), std::logic_error);
    EXPECT_THROW(ws.compare_rfid_serials(&tag), std::logic_error);
}

// The serial is a card login's whole credential: the log names the card by its tail only.
TEST(user_cont, debug_log_names_the_card_by_its_last_two_bytes) {
    std::unique_ptr<user_cont> user(make_user(3, "anna", 2, {0xA, 0xB, 0xC, 0xD}));
    log_capture log;
    user->log_user_to_debug();
    EXPECT_TRUE(log.contains(spdlog::level::debug, "user_cont - User RFID: card ending 0C0D"));
    // A zeroed tm prints as 1900-01-00: tm_year 0 is 1900, tm_mon 0 shows as month 01 and tm_mday
    // 0 stays 00.
    EXPECT_TRUE(log.contains(spdlog::level::debug, "user_cont - User date_of_birth: 1900-01-00 00:00:00"));
}

}  // namespace
