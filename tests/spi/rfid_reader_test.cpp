#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "sim/spi/iso14443a_card.h"
#include "sim/spi/sim_rc522.h"
#include "spi/rfid_reader.h"
#include "tests/support/log_capture.h"

namespace {

using namespace std::chrono_literals;

// The reader thread running against the simulated chip; cards are put in its field.
class rfid_reader_stack : public ::testing::Test {
protected:
    void SetUp() override {
        attach_spi_peripheral("rc522-reader-test", chip);
        ASSERT_EQ(rfid_reader::init("sim:rc522-reader-test", 0, 1000000, 0, 8), 0);
        rfid_reader::clear_event_queue();
        rfid_reader::reading_cards = true;
        reader = std::thread(rfid_reader::start_reading_cards);
    }
    void TearDown() override {
        stop();
        detach_spi_peripheral("rc522-reader-test");
    }
    void stop() {
        if (!reader.joinable()) return;
        rfid_reader::clean();
        reader.join();
    }
    void put(std::vector<uint8_t> uid, const char* type) {
        chip->put_card(std::make_shared<iso14443a_card>(std::move(uid), *find_card_type(type)));
    }
    // The first event, waiting up to a few seconds.
    std::optional<rfid_e> next_event() {
        for (int i = 0; i < 300; ++i) {
            if (auto e = rfid_reader::poll_event()) return e;
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    std::shared_ptr<sim_rc522> chip = std::make_shared<sim_rc522>();
    std::thread reader;
};

TEST_F(rfid_reader_stack, serials_of_every_length_are_read_whole_and_in_order) {
    const std::vector<std::vector<uint8_t>> uids = {
        {0xDE, 0xAD, 0xBE, 0xEF},
        {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66},
        {0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09},
    };
    for (const auto& uid : uids) {
        SCOPED_TRACE(uid.size());
        chip->remove_all_cards();
        rfid_reader::clear_event_queue();
        put(uid, "classic1k");
        const auto e = next_event();
        ASSERT_TRUE(e);
        ASSERT_EQ(e->tag.serial_len, uid.size());
        EXPECT_EQ(std::vector<uint8_t>(e->tag.serial, e->tag.serial + uid.size()), uid);
        EXPECT_EQ(e->tag.tag_type, 0x0400);
        EXPECT_EQ(e->time_flag, 0);
    }
}

TEST_F(rfid_reader_stack, card_types_are_classified) {
    struct type_case {
        const char* type;
        uint16_t atqa;
        uint8_t sak;
        bool known;
        uint32_t blocks;
    };
    const type_case cases[] = {
        {"classic1k", 0x0400, 0x08, true, 64}, {"mini", 0x0400, 0x09, true, 20},
        {"plus2k", 0x4400, 0x08, true, 64},    {"plus4k", 0x4400, 0x18, true, 128},
        {"classic4k", 0x0200, 0x18, true, 127}, {"ultralight", 0x4400, 0x00, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        log_capture logs;
        chip->remove_all_cards();
        rfid_reader::clear_event_queue();
        put({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, c.type);
        const auto e = next_event();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->tag.tag_type, c.atqa);
        EXPECT_EQ(e->tag.sak, c.sak);
        EXPECT_EQ(e->tag.known, c.known);
        EXPECT_EQ(e->tag.blocks, c.blocks);
        EXPECT_EQ(logs.contains(spdlog::level::err, "rfid_reader.cpp - Read card, BUT card type not known"), !c.known);
    }
}

TEST_F(rfid_reader_stack, nothing_is_queued_after_clean) {
    put({0x01, 0x02, 0x03, 0x04}, "classic1k");
    ASSERT_TRUE(next_event());
    log_capture logs;
    stop();  // joins: the thread has left its loop
    EXPECT_TRUE(logs.contains(spdlog::level::info, "rfid_reader.cpp - Cleaning SPI RFID Reader (RC522)"));
    rfid_reader::clear_event_queue();
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(rfid_reader::poll_event());
}

TEST_F(rfid_reader_stack, empty_field_queues_nothing) {
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(rfid_reader::poll_event());
}

TEST(rfid_reader_init, missing_device_fails_with_its_message) {
    log_capture logs;
    EXPECT_EQ(rfid_reader::init("sim:nothing-here", 0, 1000000, 0, 8), 1);
    EXPECT_TRUE(logs.contains(spdlog::level::critical, "rfid_reader.cpp - Failed to start SPI communication for RC522"));
}

}  // namespace
