/*
 * Tests the RC522 driver functions in two settings. A recording chip, which answers from a table
 * of register values and a FIFO queue and logs every SPI frame, checks exact frame bytes, answer
 * lengths, BCC checks, FIFO read limits, timeouts and bad commands; a second, stuck chip checks
 * that initialisation fails. The simulated chip with simulated cards then carries whole exchanges:
 * CRC, request, anticollision over cascade levels, select, read, write and halt. Each fixture
 * attaches its peripheral under a name, opens an SPI object on "sim:" plus that name and
 * initialises the driver on it before each test, then detaches the peripheral afterwards.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "sim/spi/sim_card.h"
#include "sim/spi/sim_rc522.h"
#include "spi/rc522.h"
#include "spi/spi.h"
#include "spi/spi_peripheral.h"
#include "tests/support/log_capture.h"

namespace {

// A chip whose registers read from a table (FIFODataReg from a queue), and
// which records every frame on the wire.
class recording_chip : public spi_peripheral {
public:
    // Byte i of MISO answers the register addressed by MOSI byte i-1, so a read frame of address
    // bytes ending in a dummy byte returns one value per address; miso[0] is always 0.
    void transfer(const uint8_t* mosi, uint8_t* miso, size_t length) override {
        frames.emplace_back(mosi, mosi + length);
        miso[0] = 0;
        // Frames whose first byte has the top bit clear are writes: they are recorded, but the
        // rest of MISO is left as it was.
        if (!(mosi[0] & 0x80)) return;
        for (size_t i = 1; i < length; ++i) {
            // The address sits in bits 1 to 6 of the byte, e.g. (0xEE >> 1) & 0x3F = 0x37.
            const uint8_t reg = (mosi[i - 1] >> 1) & 0x3F;
            if (reg == FIFODataReg) {
                ++fifo_reads;
                // An empty queue reads as 0 but still counts as a FIFO read.
                miso[i] = fifo.empty() ? 0 : fifo.front();
                if (!fifo.empty()) fifo.pop_front();
            } else {
                // std::map::operator[] inserts a missing register as 0, so any register never set
                // reads 0.
                miso[i] = values[reg];
            }
        }
    }
    // The chip reports a received answer of `bytes`.
    void answer(std::vector<uint8_t> bytes, uint8_t level) {
        values[ComIrqReg] = 0x20;  // RxIRq
        // The level is set apart from the queue, and the driver's bit count follows the level, not
        // the number of bytes queued.
        values[FIFOLevelReg] = level;
        fifo.assign(bytes.begin(), bytes.end());
    }
    std::map<uint8_t, uint8_t> values;
    std::deque<uint8_t> fifo;
    // Every frame since the last clear, write frames included.
    std::vector<std::vector<uint8_t>> frames;
    // Counts the FIFODataReg bytes asked for, whether or not the queue had one to give.
    int fifo_reads = 0;
};

class rc522_on_recording_bus : public ::testing::Test {
protected:
    void SetUp() override {
        attach_spi_peripheral("recording", chip);
        ASSERT_TRUE(bus.begin());
        InitRc522(&bus);
        // Frames sent during initialisation are dropped, so each test sees only its own.
        chip->frames.clear();
    }
    void TearDown() override { detach_spi_peripheral("recording"); }
    std::shared_ptr<recording_chip> chip = std::make_shared<recording_chip>();
    // Opens the name attached above with null settings.
    SPI bus{"sim:recording", nullptr};
};

TEST_F(rc522_on_recording_bus, register_frames) {
    // A read frame is the address shifted left once with the top bit set, then a dummy 0: (0x37 <<
    // 1) | 0x80 = 0xEE.
    ReadRawRC(0x37);
    ASSERT_EQ(chip->frames.size(), 1u);
    EXPECT_EQ(chip->frames[0], (std::vector<uint8_t>{0xEE, 0x00}));
    chip->frames.clear();
    // A write frame keeps the top bit clear, (0x2A << 1) = 0x54, followed by the value; only the
    // first frame is checked, so the driver may send more after it.
    WriteRawRC(0x2A, 0x8D);
    ASSERT_GE(chip->frames.size(), 1u);
    EXPECT_EQ(chip->frames[0], (std::vector<uint8_t>{0x54, 0x8D}));
}

TEST_F(rc522_on_recording_bus, atqa_bytes_keep_the_order_received) {
    // The answer bytes must come out of the FIFO in order, the first one in atqa[0].
    chip->answer({0x04, 0x00}, 2);
    uint8_t atqa[2] = {};
    EXPECT_EQ(PcdRequest(0x52, atqa), rc522_ok);
    EXPECT_EQ(atqa[0], 0x04);
    EXPECT_EQ(atqa[1], 0x00);
}

TEST_F(rc522_on_recording_bus, request_answer_of_wrong_length_is_an_error) {
    // A one-byte answer to a request is refused even though the interrupt register reports a
    // reception.
    chip->answer({0x04}, 1);
    uint8_t atqa[2] = {};
    EXPECT_EQ(PcdRequest(0x52, atqa), rc522_error);
}

TEST_F(rc522_on_recording_bus, wrong_bcc_is_an_error) {
    // The fifth byte is the BCC; here it is 0, not the XOR of the four serial bytes, so the check
    // fails.
    chip->answer({0x11, 0x22, 0x33, 0x44, 0x00}, 5);
    uint8_t serial[4] = {};
    EXPECT_EQ(PcdAnticoll(0x93, serial), rc522_error);
    EXPECT_EQ(serial[0], 0x11);  // copied out all the same
    chip->answer({0x11, 0x22, 0x33, 0x44, 0x11 ^ 0x22 ^ 0x33 ^ 0x44}, 5);
    EXPECT_EQ(PcdAnticoll(0x93, serial), rc522_ok);
}

TEST_F(rc522_on_recording_bus, fifo_reads_are_bounded_by_the_receive_buffer) {
    struct level_case {
        uint8_t level;
        int reads;
    };
    // Each case pairs a FIFO level with the reads expected: level 0 still costs one read, and
    // level 40 is cut to the 18 reads the receive buffer allows here.
    for (const auto& c : {level_case{0, 1}, level_case{5, 5}, level_case{18, 18}, level_case{40, 18}}) {
        SCOPED_TRACE(int(c.level));
        chip->answer(std::vector<uint8_t>(c.level, 0x5A), c.level);
        chip->fifo_reads = 0;
        uint8_t out[rc522_receive_buffer_len] = {};
        uint8_t bits = 0;
        const uint8_t frame[1] = {0x30};
        EXPECT_EQ(PcdComMF522(rc522_cmd_transceive, frame, 1, out, &bits, true), rc522_ok);
        EXPECT_EQ(chip->fifo_reads, c.reads);
        // The bit count is the level times 8, truncated to uint8_t: 18 * 8 = 144, while 40 * 8 =
        // 320 becomes 64.
        EXPECT_EQ(bits, static_cast<uint8_t>(c.level * 8));
    }
}

TEST_F(rc522_on_recording_bus, silent_chip_times_out_with_error) {
    // With no interrupt bit ever set the driver waits out its timeout, and the request must end in
    // an error.
    chip->values[ComIrqReg] = 0x00;  // nothing ever happens
    uint8_t atqa[2] = {};
    EXPECT_EQ(PcdRequest(0x52, atqa), rc522_error);
}

TEST_F(rc522_on_recording_bus, unrecognised_command_is_an_error_not_an_exit) {
    log_capture logs;
    uint8_t out[rc522_receive_buffer_len] = {};
    uint8_t bits = 0;
    // Command 0x07 is rejected before anything goes on the bus, with a logged error rather than
    // ending the process.
    EXPECT_EQ(PcdComMF522(0x07, nullptr, 0, out, &bits, true), rc522_error);
    EXPECT_TRUE(logs.contains(spdlog::level::err, "rc522.cpp - RC522 unrecognized command in PcdComMF522(7)"));
    EXPECT_TRUE(chip->frames.empty());
}

// Uses its own chip and bus outside the fixtures; a CommandReg that always reads 0xFF means the
// reset never completes, and InitRc522 must return an error instead of waiting forever.
TEST(rc522_reset, chip_stuck_in_power_down_fails_instead_of_hanging) {
    auto stuck = std::make_shared<recording_chip>();
    stuck->values[CommandReg] = 0xFF;  // MISO held high: no chip
    attach_spi_peripheral("stuck", stuck);
    SPI bus("sim:stuck", nullptr);
    ASSERT_TRUE(bus.begin());
    EXPECT_EQ(InitRc522(&bus), rc522_error);
    detach_spi_peripheral("stuck");
}

// The driver against the simulated chip and cards.
class rc522_on_simulated_chip : public ::testing::Test {
protected:
    void SetUp() override {
        attach_spi_peripheral("rc522-driver-test", chip);
        ASSERT_TRUE(bus.begin());
        ASSERT_EQ(InitRc522(&bus), rc522_ok);
    }
    void TearDown() override { detach_spi_peripheral("rc522-driver-test"); }
    void put(std::vector<uint8_t> uid, const char* type) {
        // The result of find_card_type is dereferenced, so the type name must be one it knows.
        chip->put_card(std::make_shared<sim_card>(std::move(uid), *find_card_type(type)));
    }
    std::shared_ptr<sim_rc522> chip = std::make_shared<sim_rc522>();
    SPI bus{"sim:rc522-driver-test", nullptr};
};

TEST_F(rc522_on_simulated_chip, chip_crc_matches_the_standard_examples) {
    struct crc_case {
        std::vector<uint8_t> data;
        uint8_t low, high;
    };
    for (const auto& c : {crc_case{{0x00, 0x00}, 0xA0, 0x1E}, crc_case{{0x12, 0x34}, 0x26, 0xCF}}) {
        uint8_t out[2] = {};
        // CalulateCRC stores the low byte in out[0] and the high byte in out[1].
        CalulateCRC(c.data.data(), static_cast<uint8_t>(c.data.size()), out);
        EXPECT_EQ(out[0], c.low);
        EXPECT_EQ(out[1], c.high);
    }
}

TEST_F(rc522_on_simulated_chip, empty_field_gives_no_tag) {
    uint8_t atqa[2] = {};
    // With no card in the field the simulated chip gives no answer, and a request reports no tag
    // rather than an error.
    EXPECT_EQ(PcdRequest(0x52, atqa), rc522_no_tag);
}

TEST_F(rc522_on_simulated_chip, select_read_write_and_halt_an_ultralight) {
    put({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, "ultralight");
    uint8_t atqa[2] = {}, level[4] = {}, sak = 0xFF;
    ASSERT_EQ(PcdRequest(0x52, atqa), rc522_ok);
    EXPECT_EQ(atqa[0], 0x44);
    ASSERT_EQ(PcdAnticoll(0x93, level), rc522_ok);
    // 0x88 comes back instead of the UID's first byte 0x04, so the seven-byte UID needs the second
    // cascade level, 0x95.
    EXPECT_EQ(level[0], 0x88);
    ASSERT_EQ(PcdSelect(0x93, level, &sak), rc522_ok);
    EXPECT_EQ(sak, 0x04);  // cascade bit: UID not complete
    ASSERT_EQ(PcdAnticoll(0x95, level), rc522_ok);
    ASSERT_EQ(PcdSelect(0x95, level, &sak), rc522_ok);
    EXPECT_EQ(sak, 0x00);

    const uint8_t written[16] = {0xDE, 0xAD, 0xBE, 0xEF};
    // Written at block 5 and read from block 4: the 16 bytes read from block 4 cover block 5 at
    // offsets 4 to 7, so 0xDE and 0xEF turn up in read[4] and read[7].
    EXPECT_EQ(PcdWrite(5, written), rc522_ok);
    uint8_t read[16] = {};
    ASSERT_EQ(PcdRead(4, read), rc522_ok);
    EXPECT_EQ(read[4], 0xDE);
    EXPECT_EQ(read[7], 0xEF);
    EXPECT_EQ(PcdHalt(), rc522_no_tag);  // a halted card does not answer

    EXPECT_EQ(PcdRequest(0x26, atqa), rc522_no_tag);  // REQA does not wake a halted card
    EXPECT_EQ(PcdRequest(0x52, atqa), rc522_ok);      // WUPA does
}

TEST_F(rc522_on_simulated_chip, two_cards_collide_and_resolve_to_one) {
    put({0x10, 0x20, 0x30, 0x40}, "classic1k");
    put({0x10, 0x20, 0x31, 0x40}, "classic1k");  // first difference: bit 16
    uint8_t atqa[2] = {}, serial[4] = {}, sak = 0;
    ASSERT_EQ(PcdRequest(0x52, atqa), rc522_ok);  // identical ATQAs do not collide
    ASSERT_EQ(PcdAnticoll(0x93, serial), rc522_ok);
    EXPECT_EQ(serial[2], 0x31);  // the card sending 1 at the collision wins
    EXPECT_EQ(PcdSelect(0x93, serial, &sak), rc522_ok);
    EXPECT_EQ(sak, 0x08);
}

TEST_F(rc522_on_simulated_chip, classic_without_authentication_refuses_a_read) {
    put({0x01, 0x02, 0x03, 0x04}, "classic1k");
    uint8_t atqa[2] = {}, serial[4] = {}, sak = 0;
    ASSERT_EQ(PcdRequest(0x52, atqa), rc522_ok);
    ASSERT_EQ(PcdAnticoll(0x93, serial), rc522_ok);
    ASSERT_EQ(PcdSelect(0x93, serial, &sak), rc522_ok);
    uint8_t data[16];
    // A classic card refuses a read of block 4 while the session has not been authenticated.
    EXPECT_EQ(PcdRead(4, data), rc522_error);
    const uint8_t key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(PcdAuthState(0x60, 4, key, serial), rc522_error);  // Crypto1 is not modelled
}

}  // namespace
