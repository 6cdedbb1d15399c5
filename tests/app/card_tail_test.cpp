/*
 * Tests card_tail, which names a card by its last two serial bytes, over a table of serial
 * lengths. It also checks that a user record's debug dump shows only that tail.
 */
#include "app/logging/card_tail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/records/user_records.h"
#include "tests/support/case_name.h"
#include "tests/support/log_capture.h"

namespace {

struct tail_case {
    std::string name;
    std::vector<unsigned char> serial;
    std::string expected;
};

class card_tail_cases : public testing::TestWithParam<tail_case> {};

TEST_P(card_tail_cases, shows_the_last_two_bytes_only) {
    const tail_case& c = GetParam();
    // An empty vector is passed as a null pointer with length 0, so the none case checks
    // card_tail's answer for a null serial.
    EXPECT_EQ(card_tail(c.serial.empty() ? nullptr : c.serial.data(), c.serial.size()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    serials, card_tail_cases,
    testing::Values(tail_case{"four_bytes", {0x0A, 0x1B, 0x2C, 0x3D}, "card ending 2C3D"},
                    tail_case{"seven_bytes", {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x0F}, "card ending 550F"},
                    tail_case{"ten_bytes", {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFE}, "card ending 09FE"},
                    tail_case{"one_byte", {0xAB}, "card ending AB"}, tail_case{"none", {}, "no card"}),
    case_name<tail_case>);

// The user record's debug dump is the one place that logs a whole record.
TEST(card_tail, a_user_records_debug_dump_names_the_card_by_its_tail) {
    // The four serial bytes go into the record's serial field with their length. The dump must
    // then show the tail and none of the whole-serial spellings listed below.
    const unsigned char serial[] = {0x0A, 0x1B, 0x2C, 0x3D};
    user_cont user;
    std::memcpy(user.rfid_serial, serial, sizeof serial);
    user.rfid_ser_len = sizeof serial;
    log_capture log;
    user.log_user_to_debug();
    bool tail_seen = false;
    for (const auto& line : log.entries()) {
        // Each captured line is searched for several spellings of the whole serial, and all of
        // them must be absent. The tail only needs to appear in at least one line.
        for (const char* whole : {"0A1B2C3D", "0a1b2c3d", "a 1b 2c 3d", "10274561"})
            EXPECT_EQ(line.text.find(whole), std::string::npos) << line.text;
        tail_seen = tail_seen || line.text.find("card ending 2C3D") != std::string::npos;
    }
    EXPECT_TRUE(tail_seen);
}

}  // namespace
