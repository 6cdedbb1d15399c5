#include "spi/rc522.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/logging/module_log.h"
#include "spi/spi.h"

namespace {
constexpr module_log rc522_log{"rc522.cpp"};
}  // namespace

namespace {

SPI* spi = nullptr;

// ComIrqReg / DivIrqReg / ErrorReg / Status2Reg / ControlReg / CommandReg bits.
constexpr uint8_t irq_timer = 0x01;
constexpr uint8_t irq_set1 = 0x80;
constexpr uint8_t div_irq_crc = 0x04;
constexpr uint8_t err_buffer_ovfl_protocol = 0x11;
constexpr uint8_t err_coll = 0x08;
constexpr uint8_t status2_crypto1_on = 0x08;
constexpr uint8_t control_tstop_now = 0x80;
constexpr uint8_t control_rx_last_bits = 0x07;
constexpr uint8_t command_power_down = 0x10;
constexpr uint8_t fifo_flush = 0x80;
constexpr uint8_t bit_framing_start_send = 0x80;
constexpr uint8_t coll_values_after_coll = 0x80;
constexpr uint8_t coll_pos_not_valid = 0x20;
constexpr uint8_t tx_control_antenna = 0x03;

// A chip that has not left power-down this long after a soft reset is dead or absent
// (the data sheet's start-up is well under a millisecond).
constexpr int reset_poll_limit = 50;
constexpr auto reset_poll_interval = std::chrono::milliseconds(1);

// The chip's timer as PcdReset sets it up: started by the end of each
// transmission (TAuto), prescaler 0xD3E, reload 30.
constexpr uint8_t t_mode = 0x8D;
constexpr uint8_t t_prescaler = 0x3E;
constexpr uint16_t t_reload = 0x001E;

// f_timer = 13.56 MHz / (2 * TPrescaler + 1); TimerIRq after TReload + 1 ticks.
constexpr std::chrono::microseconds timer_period_of(uint8_t mode, uint8_t prescaler_low, uint16_t reload) {
    const uint64_t prescaler = (static_cast<uint64_t>(mode & 0x0F) << 8) | prescaler_low;
    return std::chrono::microseconds((2 * prescaler + 1) * (reload + 1ULL) * 1000000ULL / 13560000ULL);
}

// When no card answers, TimerIRq ends the exchange this long after it was sent.
constexpr auto no_answer_after = timer_period_of(t_mode, t_prescaler, t_reload);
static_assert(no_answer_after > std::chrono::milliseconds(15) && no_answer_after < std::chrono::milliseconds(16),
              "the reader's request cycle and card latency are planned around a timer of about 15 ms");

// Reads of ComIrqReg that look for a card's answer, counted from the start of
// the exchange. The answers to the reader's frames (ATQA, UID, SAK: at most five
// bytes at 106 kbit/s after a frame delay of about 90 us) are complete within a
// millisecond; the simulated chip answers at once.
constexpr std::chrono::microseconds answer_reads[] = {std::chrono::microseconds(0), std::chrono::microseconds(200),
                                                      std::chrono::microseconds(1000)};
constexpr auto irq_read_interval = std::chrono::microseconds(200);
constexpr auto irq_wait_limit = std::chrono::milliseconds(30);
constexpr int crc_wait_reads = 255;

// Reads ComIrqReg until one of `wait_for` is set, or irq_wait_limit has passed
// (then `timed_out`). After the answer_reads, the thread sleeps until the chip's
// timer ends an exchange nobody answered (no_answer_after) and then reads every
// 200 us. An empty request so costs two sleeps instead of seventy-five; ten
// requests a second on an idle station made those wake-ups the reader's main
// cost. A slower answer (a MIFARE write, say) is still seen, at the timer's
// time at the latest.
uint8_t wait_for_irq(uint8_t wait_for, bool* timed_out) {
    using steady = std::chrono::steady_clock;
    const auto sent = steady::now();
    const auto give_up = sent + irq_wait_limit;
    *timed_out = false;
    for (const auto at : answer_reads) {
        std::this_thread::sleep_until(sent + at);
        const uint8_t irq = ReadRawRC(ComIrqReg);
        if (irq & wait_for) return irq;
    }
    std::this_thread::sleep_until(sent + no_answer_after);
    while (true) {
        const uint8_t irq = ReadRawRC(ComIrqReg);
        if (irq & wait_for) return irq;
        const auto now = steady::now();
        if (now >= give_up) {
            *timed_out = true;
            return irq;
        }
        std::this_thread::sleep_until(std::min(now + irq_read_interval, give_up));
    }
}

uint8_t bcc_of(const uint8_t* four) { return four[0] ^ four[1] ^ four[2] ^ four[3]; }

// Sends `length` bytes and appends their chip-computed CRC_A (buffer holds length + 2).
int transceive_with_crc(uint8_t* frame, uint8_t length, uint8_t* out, uint8_t* bits, bool timeout_is_no_tag) {
    CalulateCRC(frame, length, frame + length);
    return PcdComMF522(rc522_cmd_transceive, frame, length + 2, out, bits, timeout_is_no_tag);
}

bool is_ack(int status, uint8_t bits, const uint8_t* out) {
    return status == rc522_ok && bits == 4 && (out[0] & 0x0F) == 0x0A;
}

}  // namespace

void rc522_release_bus(const SPI* bus) {
    if (spi == bus) spi = nullptr;
}

int InitRc522(SPI* bus) {
    if (bus == nullptr)
        rc522_log.critical("RC522 didn't recieve SPI");
    else
        spi = bus;
    if (spi == nullptr) return rc522_error;
    return PcdReset();
}

uint8_t ReadRawRC(uint8_t reg) {
    uint8_t tx[2] = {static_cast<uint8_t>(0x80 | ((reg << 1) & 0x7E)), 0x00};
    uint8_t rx[2] = {0, 0};
    if (spi != nullptr) spi->xfer(tx, 2, rx, 2);
    return rx[1];
}

uint8_t WriteRawRC(uint8_t reg, uint8_t value) {
    uint8_t tx[2] = {static_cast<uint8_t>((reg << 1) & 0x7E), value};
    if (spi != nullptr) spi->write(tx, 2);
    return ReadRawRC(ErrorReg);
}

uint8_t SetBitMask(uint8_t reg, uint8_t mask) { return WriteRawRC(reg, ReadRawRC(reg) | mask); }

uint8_t ClearBitMask(uint8_t reg, uint8_t mask) { return WriteRawRC(reg, ReadRawRC(reg) & ~mask); }

int PcdReset() {
    WriteRawRC(CommandReg, rc522_cmd_soft_reset);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int reads = 0;
    while (ReadRawRC(CommandReg) & command_power_down) {
        if (++reads >= reset_poll_limit) {
            rc522_log.error("RC522 stays in power-down after soft reset; no chip answering");
            return rc522_error;
        }
        std::this_thread::sleep_for(reset_poll_interval);
    }
    ClearBitMask(TxControlReg, tx_control_antenna);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    WriteRawRC(TModeReg, t_mode);
    WriteRawRC(TPrescalerReg, t_prescaler);
    WriteRawRC(TReloadRegL, static_cast<uint8_t>(t_reload & 0xFF));
    WriteRawRC(TReloadRegH, static_cast<uint8_t>(t_reload >> 8));
    WriteRawRC(TxASKReg, 0x40);
    WriteRawRC(ModeReg, 0x3D);
    PcdAntennaOn();
    return rc522_ok;
}

void PcdAntennaOn() {
    if (!(ReadRawRC(TxControlReg) & tx_control_antenna)) SetBitMask(TxControlReg, tx_control_antenna);
}

void PcdAntennaOff() { ClearBitMask(TxControlReg, tx_control_antenna); }

int PcdComMF522(uint8_t command, const uint8_t* in, uint8_t in_length, uint8_t* out, uint8_t* out_bits,
                bool timeout_is_no_tag) {
    uint8_t irq_enable = 0;
    uint8_t wait_for = 0;
    switch (command) {
        case rc522_cmd_transceive:
            irq_enable = 0x77;
            wait_for = 0x31;  // RxIRq, IdleIRq, TimerIRq
            break;
        case rc522_cmd_authent:
            irq_enable = 0x12;
            wait_for = 0x11;  // IdleIRq, TimerIRq
            break;
        default:
            // A caller's mistake must not take the whole station down.
            rc522_log.error("RC522 unrecognized command in PcdComMF522({0})", command);
            return rc522_error;
    }

    WriteRawRC(ComIEnReg, irq_enable | 0x80);
    ClearBitMask(ComIrqReg, irq_set1);
    SetBitMask(FIFOLevelReg, fifo_flush);
    WriteRawRC(CommandReg, rc522_cmd_idle);
    for (uint8_t i = 0; i < in_length; ++i) WriteRawRC(FIFODataReg, in[i]);
    WriteRawRC(CommandReg, command);
    if (command == rc522_cmd_transceive) SetBitMask(BitFramingReg, bit_framing_start_send);

    bool timed_out = false;
    const uint8_t irq = wait_for_irq(wait_for, &timed_out);

    if (command == rc522_cmd_transceive) ClearBitMask(BitFramingReg, bit_framing_start_send);

    int status = rc522_error;
    if (!timed_out) {
        const uint8_t error = ReadRawRC(ErrorReg);
        if (error & err_buffer_ovfl_protocol) {
            std::puts("Parity or buffer overflow");
            status = rc522_error;
        } else if (irq & irq_enable & irq_timer) {
            status = timeout_is_no_tag ? rc522_no_tag : rc522_ok;
        } else {
            status = rc522_ok;
            if (command == rc522_cmd_transceive) {
                const uint8_t n = ReadRawRC(FIFOLevelReg);
                const uint8_t last = ReadRawRC(ControlReg) & control_rx_last_bits;
                *out_bits = last ? static_cast<uint8_t>((n - 1) * 8 + last) : static_cast<uint8_t>(n * 8);
                const int to_read = std::max(1, std::min<int>(n, rc522_receive_buffer_len));
                for (int i = 0; i < to_read; ++i) out[i] = ReadRawRC(FIFODataReg);
            }
        }
        if (error & err_coll) {
            std::puts("ERROR - RC522 PcdComRF522 Collision!");
            status = rc522_collision;
        }
    }
    SetBitMask(ControlReg, control_tstop_now);
    return status;
}

void CalulateCRC(const uint8_t* data, uint8_t length, uint8_t* out) {
    ClearBitMask(DivIrqReg, div_irq_crc);
    WriteRawRC(CommandReg, rc522_cmd_idle);
    SetBitMask(FIFOLevelReg, fifo_flush);
    for (uint8_t i = 0; i < length; ++i) WriteRawRC(FIFODataReg, data[i]);
    WriteRawRC(CommandReg, rc522_cmd_calc_crc);
    for (int i = 0; i < crc_wait_reads; ++i)
        if (ReadRawRC(DivIrqReg) & div_irq_crc) break;
    out[0] = ReadRawRC(CRCResultRegL);
    out[1] = ReadRawRC(CRCResultRegH);
}

int PcdRequest(uint8_t req_code, uint8_t* tag_type) {
    uint8_t out[rc522_receive_buffer_len] = {};
    uint8_t bits = 0;
    WriteRawRC(BitFramingReg, 0x07);  // short frame: 7 bits
    const int status = PcdComMF522(rc522_cmd_transceive, &req_code, 1, out, &bits, true);
    if (status == rc522_ok) {
        if (bits != 16) return rc522_error;
        tag_type[0] = out[0];
        tag_type[1] = out[1];
        return rc522_ok;
    }
    if (status == rc522_collision || status == rc522_no_tag) return status;
    return rc522_error;
}

// Bit-oriented anticollision (ISO/IEC 14443-3, 6.5.3): each round sends the bits
// known so far, the answering cards return the rest of the level's 40 bits, and
// a collision fixes the first differing bit to 1 for the next round. RxAlign
// continues the answer in the partial byte, so collisions anywhere resolve.
int PcdAnticoll(uint8_t cascade_code, uint8_t* serial) {
    uint8_t uid[5] = {};  // the level's four bytes and BCC, as far as known
    int known = 0;        // valid leading bits of uid
    WriteRawRC(BitFramingReg, 0x00);
    WriteRawRC(CollReg, coll_values_after_coll);
    for (int round = 0; round < 32; ++round) {
        const int full = known / 8;
        const int extra = known % 8;
        uint8_t frame[7] = {cascade_code, static_cast<uint8_t>(((2 + full) << 4) | extra)};
        const int sent = full + (extra ? 1 : 0);
        std::copy(uid, uid + sent, frame + 2);
        WriteRawRC(BitFramingReg, static_cast<uint8_t>((extra << 4) | extra));

        uint8_t out[rc522_receive_buffer_len] = {};
        uint8_t bits = 0;
        const int status = PcdComMF522(rc522_cmd_transceive, frame, static_cast<uint8_t>(2 + sent), out, &bits, true);
        if (status == rc522_ok || status == rc522_collision) {
            const uint8_t keep = static_cast<uint8_t>((1u << extra) - 1);
            for (int i = 0; full + i < 5 && i < rc522_receive_buffer_len; ++i)
                uid[full + i] = (i == 0) ? static_cast<uint8_t>((uid[full] & keep) | (out[0] & ~keep)) : out[i];
        }
        if (status != rc522_collision) {
            WriteRawRC(BitFramingReg, 0x00);
            if (status != rc522_ok) return status;
            std::copy(uid, uid + 4, serial);
            return uid[4] == bcc_of(uid) ? rc522_ok : rc522_error;
        }

        const uint8_t coll = ReadRawRC(CollReg);
        const int pos = (coll & 0x1F) == 0 ? 32 : (coll & 0x1F);
        const int collided = full * 8 + pos;  // 1-based within the level's 40 bits
        if ((coll & coll_pos_not_valid) || collided <= known || collided > 40) break;
        uid[(collided - 1) / 8] |= static_cast<uint8_t>(1u << ((collided - 1) % 8));
        known = collided;
    }
    WriteRawRC(BitFramingReg, 0x00);
    return rc522_collision;
}

int PcdSelect(uint8_t cascade_code, const uint8_t* serial, uint8_t* sak) {
    uint8_t frame[9] = {cascade_code, 0x70, serial[0], serial[1], serial[2], serial[3], bcc_of(serial)};
    uint8_t out[rc522_receive_buffer_len] = {};
    uint8_t bits = 0;
    CalulateCRC(frame, 7, frame + 7);
    ClearBitMask(Status2Reg, status2_crypto1_on);
    const int status = PcdComMF522(rc522_cmd_transceive, frame, 9, out, &bits, true);
    if (status != rc522_ok || bits != 24) return rc522_error;
    uint8_t crc[2];
    CalulateCRC(out, 1, crc);
    if (crc[0] != out[1] || crc[1] != out[2]) return rc522_crc_mismatch;
    *sak = out[0];
    return rc522_ok;
}

int PcdAuthState(uint8_t auth_mode, uint8_t block, const uint8_t* key, const uint8_t* serial) {
    uint8_t frame[12] = {auth_mode, block};
    std::copy(key, key + 6, frame + 2);
    std::copy(serial, serial + 4, frame + 8);
    uint8_t out[rc522_receive_buffer_len] = {};
    uint8_t bits = 0;
    const int status = PcdComMF522(rc522_cmd_authent, frame, 12, out, &bits, true);
    if (status != rc522_ok) return rc522_error;
    return (ReadRawRC(Status2Reg) & status2_crypto1_on) ? rc522_ok : rc522_error;
}

int PcdRead(uint8_t block, uint8_t* data) {
    uint8_t frame[4] = {picc_read, block};
    uint8_t out[rc522_receive_buffer_len] = {};
    uint8_t bits = 0;
    const int status = transceive_with_crc(frame, 2, out, &bits, true);
    if (status != rc522_ok || bits != 144) return rc522_error;
    uint8_t crc[2];
    CalulateCRC(out, 16, crc);
    if (crc[0] != out[16] || crc[1] != out[17]) return rc522_crc_mismatch;
    std::copy(out, out + 16, data);
    return rc522_ok;
}

int PcdWrite(uint8_t block, const uint8_t* data) {
    uint8_t frame[18] = {picc_write, block};
    uint8_t out[rc522_receive_buffer_len] = {};
    uint8_t bits = 0;
    int status = transceive_with_crc(frame, 2, out, &bits, true);
    if (!is_ack(status, bits, out)) return rc522_error;
    std::copy(data, data + 16, frame);
    status = transceive_with_crc(frame, 16, out, &bits, true);
    return is_ack(status, bits, out) ? rc522_ok : rc522_error;
}

int PcdValue(uint8_t mode, uint8_t block, double value) {
    uint8_t frame[6] = {mode, block};
    uint8_t out[rc522_receive_buffer_len] = {};
    uint8_t bits = 0;
    int status = transceive_with_crc(frame, 2, out, &bits, true);
    if (status != rc522_ok) {
        std::puts("ERROR - PcdValue(...) cannot send command!!!");
        return status;
    }
    const double clamped = std::clamp(value, -2147483648.0, 2147483647.0);
    const auto amount = static_cast<uint32_t>(static_cast<int32_t>(clamped));
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<uint8_t>(amount >> (8 * i));
    status = transceive_with_crc(frame, 4, out, &bits, false);
    if (status != rc522_ok) std::puts("ERROR - PcdValue(...) cannot send value!!!");
    return status;
}

int PcdHalt() {
    uint8_t frame[4] = {picc_halt, 0x00};
    uint8_t out[rc522_receive_buffer_len] = {};
    uint8_t bits = 0;
    const int status = transceive_with_crc(frame, 2, out, &bits, true);
    Pcd_stopcrypto1();
    return status;
}

void Pcd_stopcrypto1() { ClearBitMask(Status2Reg, status2_crypto1_on); }

bool PcdCheckAuth() { return !(ReadRawRC(Status2Reg) & status2_crypto1_on); }
