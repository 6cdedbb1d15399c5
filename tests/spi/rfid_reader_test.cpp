#include "spi/rfid_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "sim/spi/sim_card.h"
#include "sim/spi/sim_rc522.h"
#include "spi/rc522.h"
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
        chip->put_card(std::make_shared<sim_card>(std::move(uid), *find_card_type(type)));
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
        {"classic1k", 0x0400, 0x08, true, 64},  {"mini", 0x0400, 0x09, true, 20},
        {"plus2k", 0x4400, 0x08, true, 64},     {"plus4k", 0x4400, 0x18, true, 128},
        {"classic4k", 0x0200, 0x18, true, 127}, {"ultralight", 0x4400, 0x00, false, 0},
    };
    uint8_t serial_end = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        log_capture logs;
        chip->remove_all_cards();
        rfid_reader::clear_event_queue();
        // A card of its own each time: the same serial put back at once would be a held card.
        put({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, ++serial_end}, c.type);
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

TEST_F(rfid_reader_stack, stopping_is_not_an_error) {
    std::this_thread::sleep_for(150ms);  // inside its request cycle
    log_capture logs;
    stop();
    for (const auto& e : logs.entries()) EXPECT_LT(e.level, spdlog::level::err) << e.text;
    EXPECT_TRUE(logs.contains(spdlog::level::info, "rfid_reader.cpp - Card reading stopped"));
}

// Re-initialising while the reader runs: the device is replaced and the chip
// reset between two of the reader's attempts, and cards are read on the new one.
TEST_F(rfid_reader_stack, reinit_under_the_running_reader_swaps_the_device_between_attempts) {
    auto other = std::make_shared<sim_rc522>();
    attach_spi_peripheral("rc522-reader-test-other", other);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(rfid_reader::init(i % 2 ? "sim:rc522-reader-test-other" : "sim:rc522-reader-test", 0, 1000000, 0, 8),
                  0);
        std::this_thread::sleep_for(5ms);
    }
    rfid_reader::clear_event_queue();
    put({0x01, 0x02, 0x03, 0x04}, "classic1k");  // no longer on the wire
    other->put_card(std::make_shared<sim_card>(std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0D}, default_card_type()));
    const auto e = next_event();
    ASSERT_TRUE(e);
    EXPECT_EQ(std::vector<uint8_t>(e->tag.serial, e->tag.serial + e->tag.serial_len),
              (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0D}));
    stop();
    detach_spi_peripheral("rc522-reader-test-other");
}

// A card held to the reader is read over and over; it is one event and one
// set of log lines until it leaves the field, and a new one when it comes back.
TEST_F(rfid_reader_stack, a_held_card_is_one_event_until_it_leaves) {
    const std::vector<uint8_t> uid{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    log_capture logs;
    put(uid, "ultralight");
    ASSERT_TRUE(next_event());
    const auto read_before = chip->times_selected(uid);
    std::this_thread::sleep_for(1s);
    ASSERT_GT(chip->times_selected(uid), read_before + 3) << "the reader went on reading the held card";
    EXPECT_FALSE(rfid_reader::poll_event());
    EXPECT_EQ(logs.count("rfid_reader.cpp - Successfully read RFID tag. Pushing into RFID event queue."), 1);
    EXPECT_EQ(logs.count("rfid_reader.cpp - Read card, BUT card type not known"), 1);

    chip->remove_card(uid);
    const uint64_t removed_at = chip->requests_seen();
    for (int i = 0; i < 100 && chip->requests_seen() < removed_at + 2; ++i) std::this_thread::sleep_for(10ms);
    put(uid, "ultralight");
    EXPECT_TRUE(next_event()) << "back in the field, it is read anew";
}

TEST_F(rfid_reader_stack, empty_field_queues_nothing) {
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(rfid_reader::poll_event());
}

// A failed re-initialisation destroys the reader's earlier device; the driver
// must not go on using it (AddressSanitizer reports the use after free).
TEST(rfid_reader_init, failed_reinit_leaves_the_driver_without_a_bus) {
    auto chip = std::make_shared<sim_rc522>();
    attach_spi_peripheral("rc522-reinit-test", chip);
    ASSERT_EQ(rfid_reader::init("sim:rc522-reinit-test", 0, 1000000, 0, 8), 0);
    EXPECT_EQ(ReadRawRC(TModeReg), 0x8D);  // the chip set up through the reader's device
    EXPECT_EQ(rfid_reader::init("sim:nothing-here", 0, 1000000, 0, 8), 1);
    EXPECT_EQ(ReadRawRC(TModeReg), 0);  // no bus: reads as zeros
    uint8_t atqa[2] = {};
    EXPECT_EQ(PcdRequest(picc_wupa, atqa), rc522_error);
    detach_spi_peripheral("rc522-reinit-test");
}

TEST(rfid_reader_init, missing_device_fails_with_its_message) {
    log_capture logs;
    EXPECT_EQ(rfid_reader::init("sim:nothing-here", 0, 1000000, 0, 8), 1);
    EXPECT_TRUE(
        logs.contains(spdlog::level::critical, "rfid_reader.cpp - Failed to start SPI communication for RC522"));
}

}  // namespace
