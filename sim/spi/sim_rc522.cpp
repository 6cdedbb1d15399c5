/*
 * Emulates the register interface of an RC522 reader chip on the SPI wire and carries frames
 * between it and the simulated cards in its field. transfer decodes each message into register
 * reads and writes. Writes to CommandReg run commands, and StartSend while Transceive is the
 * current command runs a whole exchange at once: the FIFO becomes a frame, each card may answer,
 * and the answers are merged with collision detection into the FIFO. The timer and the reset delay
 * are checked against the steady clock only when registers that show them are read. One mutex
 * guards registers, FIFO and cards.
 */
#include "sim/spi/sim_rc522.h"

#include <algorithm>

#include "sim/spi/crc_a.h"

namespace {

// Registers (data sheet addresses).
constexpr uint8_t CommandReg = 0x01, ComIEnReg = 0x02, ComIrqReg = 0x04, DivIrqReg = 0x05, ErrorReg = 0x06,
                  Status1Reg = 0x07, Status2Reg = 0x08, FIFODataReg = 0x09, FIFOLevelReg = 0x0A, WaterLevelReg = 0x0B,
                  ControlReg = 0x0C, BitFramingReg = 0x0D, CollReg = 0x0E, ModeReg = 0x11, TxControlReg = 0x14,
                  TxSelReg = 0x16, RxSelReg = 0x17, RxThresholdReg = 0x18, DemodReg = 0x19, MfTxReg = 0x1C,
                  CRCResultRegH = 0x21, CRCResultRegL = 0x22, RFCfgReg = 0x26, GsNReg = 0x27, CWGsPReg = 0x28,
                  ModGsPReg = 0x29, TModeReg = 0x2A, TPrescalerReg = 0x2B, TReloadRegH = 0x2C, TReloadRegL = 0x2D,
                  VersionReg = 0x37;

constexpr uint8_t cmd_idle = 0x00, cmd_calc_crc = 0x03, cmd_transmit = 0x04, cmd_no_cmd_change = 0x07,
                  cmd_transceive = 0x0C, cmd_authent = 0x0E, cmd_soft_reset = 0x0F;

constexpr uint8_t power_down = 0x10;
constexpr uint8_t irq_tx = 0x40, irq_rx = 0x20, irq_idle = 0x10, irq_timer = 0x01;
constexpr uint8_t div_crc = 0x04;
constexpr uint8_t err_buffer_ovfl = 0x10, err_coll = 0x08;
constexpr uint8_t coll_values_after_coll = 0x80, coll_pos_not_valid = 0x20;
constexpr uint8_t start_send = 0x80;
constexpr uint8_t tstop_now = 0x80, tstart_now = 0x40;
constexpr uint8_t tauto = 0x80;
constexpr uint8_t crypto1_on = 0x08;
constexpr uint8_t version_2_0 = 0x92;
constexpr size_t fifo_size = 64;
constexpr double clock_hz = 13.56e6;
// For this long after a soft reset, CommandReg reads with its power-down bit set.
constexpr auto reset_time = std::chrono::microseconds(500);

// A SELECT of any cascade level (command, NVB 0x70, four UID bytes, BCC, CRC_A)
// answered by a SAK without the cascade bit: the card's whole UID has been read.
bool completes_selection(const bit_frame& sent, const bit_frame& answer) {
    constexpr uint8_t sel_cl1 = 0x93, sel_cl2 = 0x95, sel_cl3 = 0x97, nvb_full = 0x70, sak_cascade = 0x04;
    if (sent.bytes.size() != 9 || sent.bytes[1] != nvb_full) return false;
    if (sent.bytes[0] != sel_cl1 && sent.bytes[0] != sel_cl2 && sent.bytes[0] != sel_cl3) return false;
    return !answer.bytes.empty() && (answer.bytes[0] & sak_cascade) == 0;
}

// The two low bits of ModeReg choose the preset: 0x3D gives index 1 and 0x6363, while 0x3F gives
// index 3 and 0xFFFF.
uint16_t crc_preset(uint8_t mode_reg) {
    static constexpr uint16_t presets[] = {0x0000, 0x6363, 0xA671, 0xFFFF};
    return presets[mode_reg & 0x03];
}

}  // namespace

sim_rc522::sim_rc522() {
    std::lock_guard<std::mutex> lock(mutex);
    soft_reset();
    // A chip that was just built reports no reset delay; only a later soft reset does.
    reset_done_at = clock::time_point{};
}

// Registers go back to fixed starting values, the FIFO is emptied, the timer is stopped, and the
// reset delay starts.
void sim_rc522::soft_reset() {
    regs.fill(0);
    regs[CommandReg] = 0x20;
    regs[ComIEnReg] = 0x80;
    regs[Status1Reg] = 0x21;
    regs[WaterLevelReg] = 0x08;
    regs[ControlReg] = 0x10;
    regs[CollReg] = 0x80;
    regs[ModeReg] = 0x3F;
    regs[TxControlReg] = 0x80;
    regs[TxSelReg] = 0x10;
    regs[RxSelReg] = 0x84;
    regs[RxThresholdReg] = 0x84;
    regs[DemodReg] = 0x4D;
    regs[MfTxReg] = 0x62;
    regs[RFCfgReg] = 0x48;
    regs[GsNReg] = 0x88;
    regs[CWGsPReg] = 0x20;
    regs[ModGsPReg] = 0x20;
    regs[VersionReg] = version_2_0;
    regs[CRCResultRegH] = 0xFF;
    regs[CRCResultRegL] = 0xFF;
    com_irq = 0x14;
    div_irq = 0;
    rx_last_bits = 0;
    fifo.clear();
    timer_running = false;
    reset_done_at = clock::now() + reset_time;
    for (auto& c : field) c.card->power_off();  // antenna off after reset
}

// The antenna counts as on when either of the two low bits of TxControlReg is set.
bool sim_rc522::antenna_on() const { return (regs[TxControlReg] & 0x03) != 0; }

void sim_rc522::transfer(const uint8_t* mosi, uint8_t* miso, size_t length) {
    std::lock_guard<std::mutex> lock(mutex);
    if (length == 0) return;
    miso[0] = 0;
    if (mosi[0] & 0x80) {
        // Each address byte clocks out the value of the register addressed before it.
        for (size_t i = 1; i < length; ++i) miso[i] = read_register(static_cast<uint8_t>((mosi[i - 1] >> 1) & 0x3F));
        return;
    }
    const auto reg = static_cast<uint8_t>((mosi[0] >> 1) & 0x3F);
    // Every data byte goes to the same register, so a single message can push a whole frame into
    // the FIFO.
    for (size_t i = 1; i < length; ++i) {
        miso[i] = 0;
        write_register(reg, mosi[i]);
    }
}

uint8_t sim_rc522::read_register(uint8_t reg) {
    switch (reg) {
        case CommandReg: {
            // The power-down bit is taken from the reset deadline, not from the stored value.
            const bool resetting = clock::now() < reset_done_at;
            return static_cast<uint8_t>((regs[CommandReg] & ~power_down) | (resetting ? power_down : 0));
        }
        case ComIrqReg:
            // The timer's expiry is noticed only here and in Status1Reg, when the station polls.
            update_timer();
            // Bit 7 is the set/clear selector of writes and always reads as 0.
            return com_irq & 0x7F;
        case DivIrqReg:
            return div_irq & 0x7F;
        case Status1Reg: {
            update_timer();
            // Bit 0x08 shows the timer running.
            return static_cast<uint8_t>(0x21 | (timer_running ? 0x08 : 0x00) | 0x20);
        }
        case FIFODataReg: {
            // Reading an empty FIFO gives 0 and does not signal an error.
            if (fifo.empty()) return 0;
            const uint8_t v = fifo.front();
            fifo.pop_front();
            return v;
        }
        case FIFOLevelReg:
            return static_cast<uint8_t>(fifo.size());
        case ControlReg:
            // The low three bits give the number of valid bits in the last received byte, and 0
            // means a whole byte.
            return static_cast<uint8_t>(0x10 | rx_last_bits);
        default:
            return regs[reg];
    }
}

void sim_rc522::write_register(uint8_t reg, uint8_t value) {
    switch (reg) {
        case CommandReg:
            // Only the upper nibble is stored from the written value. The low nibble names a
            // command, and NoCmdChange leaves the current one running.
            regs[CommandReg] = static_cast<uint8_t>((regs[CommandReg] & 0xF0) | (value & 0xF0));
            if ((value & 0x0F) != cmd_no_cmd_change) run_command(value & 0x0F);
            return;
        case ComIrqReg:
            // With bit 7 set, the written bits are set, and without it they are cleared: 0x7F
            // clears every flag, while 0x81 sets only the timer flag.
            com_irq = (value & 0x80) ? (com_irq | (value & 0x7F)) : (com_irq & ~(value & 0x7F));
            return;
        case DivIrqReg:
            div_irq = (value & 0x80) ? (div_irq | (value & 0x7F)) : (div_irq & ~(value & 0x7F));
            return;
        case FIFODataReg:
            if (fifo.size() < fifo_size)
                fifo.push_back(value);
            else
                regs[ErrorReg] |= err_buffer_ovfl;
            return;
        case FIFOLevelReg:
            // Bit 7 flushes the FIFO and clears the overflow error, and other bits are ignored.
            if (value & 0x80) {
                fifo.clear();
                regs[ErrorReg] &= static_cast<uint8_t>(~err_buffer_ovfl);
            }
            return;
        case BitFramingReg:
            regs[BitFramingReg] = value;
            // The whole exchange finishes inside this write, so the interrupt flags are already
            // set when the station next reads them.
            if ((value & start_send) && (regs[CommandReg] & 0x0F) == cmd_transceive) transceive();
            return;
        case ControlReg:
            // Stop is checked before start, so a write with both bits restarts the timer.
            if (value & tstop_now) timer_running = false;
            if (value & tstart_now) {
                timer_running = true;
                timer_started = clock::now();
            }
            return;
        case CollReg:
            // Only bit 7, which keeps bits after a collision, is writable; the position bits come
            // from reception.
            regs[CollReg] = static_cast<uint8_t>((regs[CollReg] & 0x7F) | (value & 0x80));
            return;
        case Status2Reg:
            // MFCrypto1On can only be cleared by software.
            regs[Status2Reg] = static_cast<uint8_t>((regs[Status2Reg] & value & crypto1_on) | (value & 0xC0));
            return;
        case TxControlReg: {
            const bool was_on = antenna_on();
            regs[TxControlReg] = value;
            // Switching the field off resets every card in it, and switching it on leaves them as
            // they are.
            if (was_on && !antenna_on())
                for (auto& c : field) c.card->power_off();
            return;
        }
        case ErrorReg:
        case Status1Reg:
        case VersionReg:
        case CRCResultRegH:
        case CRCResultRegL:
            return;  // read-only
        default:
            regs[reg] = value;
            return;
    }
}

void sim_rc522::run_command(uint8_t command) {
    // Commands that end at once clear the nibble back to Idle, while Transceive and CalcCRC leave
    // it showing.
    regs[CommandReg] = static_cast<uint8_t>((regs[CommandReg] & 0xF0) | command);
    switch (command) {
        case cmd_idle:
            return;
        case cmd_soft_reset:
            soft_reset();
            return;
        case cmd_calc_crc: {
            // CalcCRC consumes the FIFO, so the data must be written again before it is sent.
            std::vector<uint8_t> data(fifo.begin(), fifo.end());
            fifo.clear();
            const uint16_t crc = crc_a(data.data(), data.size(), crc_preset(regs[ModeReg]));
            regs[CRCResultRegL] = static_cast<uint8_t>(crc & 0xFF);
            regs[CRCResultRegH] = static_cast<uint8_t>(crc >> 8);
            div_irq |= div_crc;
            return;
        }
        case cmd_transceive:
            // Starting Transceive clears every error bit except buffer overflow.
            regs[ErrorReg] &= err_buffer_ovfl;
            return;  // transmission starts with StartSend
        case cmd_transmit:
            fifo.clear();
            com_irq |= irq_tx | irq_idle;
            regs[CommandReg] &= 0xF0;
            return;
        case cmd_authent:
            // Crypto1 is not modelled: the command ends without switching it on.
            fifo.clear();
            com_irq |= irq_idle;
            regs[CommandReg] &= 0xF0;
            return;
        default:
            regs[CommandReg] &= 0xF0;
            return;
    }
}

// Cards whose leave time has passed are removed only here, that is, at the next exchange or count,
// and are not powered off.
void sim_rc522::drop_departed_cards() {
    const auto now = clock::now();
    field.erase(std::remove_if(field.begin(), field.end(),
                               [&](const card_in_field& c) { return c.leave_at && *c.leave_at <= now; }),
                field.end());
}

void sim_rc522::transceive() {
    bit_frame sent;
    sent.bytes.assign(fifo.begin(), fifo.end());
    fifo.clear();
    const uint8_t tx_last_bits = regs[BitFramingReg] & 0x07;
    // The low bits of BitFramingReg trim the last byte. The FIFO 0x26 with BitFraming 0x87 gives 7
    // bits, a short frame.
    sent.bits =
        sent.bytes.empty() ? 0 : (tx_last_bits ? (sent.bytes.size() - 1) * 8 + tx_last_bits : sent.bytes.size() * 8);
    regs[ErrorReg] &= err_buffer_ovfl;
    com_irq |= irq_tx;

    drop_departed_cards();
    // Every 7-bit frame counts as a request, even with the antenna off or no card to answer.
    if (sent.bits == 7) ++request_count;
    std::vector<bit_frame> answers;
    if (antenna_on() && sent.bits > 0)
        for (auto& c : field)
            if (auto answer = c.card->receive(sent)) {
                if (completes_selection(sent, *answer)) ++c.selected;
                answers.push_back(std::move(*answer));
            }

    // When no card answers, no receive flag is set. With TAuto the timer starts, and its expiry
    // becomes the station's timeout; without TAuto nothing more happens.
    if (answers.empty()) {
        if (regs[TModeReg] & tauto) {
            timer_running = true;
            timer_started = clock::now();
        }
        return;
    }
    // Overlapping answers: a bit is seen as 1 when any card sends 1; the first
    // position where the cards disagree is the collision.
    bit_frame heard;
    std::optional<size_t> collision;
    size_t longest = 0;
    for (const auto& a : answers) longest = std::max(longest, a.bits);
    for (size_t i = 0; i < longest; ++i) {
        bool any_one = false, any_zero = false;
        for (const auto& a : answers) {
            if (i >= a.bits) continue;
            (a.bit(i) ? any_one : any_zero) = true;
        }
        // Only the first disagreement counts. Bits past the end of a shorter answer are not
        // collisions, and the longer answer alone decides them.
        if (any_one && any_zero && !collision) collision = i;
        heard.push_bit(any_one);
    }
    receive_into_fifo(heard, collision);
}

void sim_rc522::receive_into_fifo(const bit_frame& answer, std::optional<size_t> collision_bit) {
    timer_running = false;  // the timer stops on the first bits received
    // rx_align zero bits are stored ahead of the answer, so that it fills a byte the reader has
    // already started. For a 20-bit anticollision answer with rx_align 4, 24 bits reach the FIFO
    // and the last byte is whole.
    const size_t rx_align = (regs[BitFramingReg] >> 4) & 0x07;
    bit_frame stored;
    for (size_t i = 0; i < rx_align; ++i) stored.push_bit(false);
    const bool keep_after = regs[CollReg] & coll_values_after_coll;
    for (size_t i = 0; i < answer.bits; ++i)
        stored.push_bit(collision_bit && i > *collision_bit && !keep_after ? false : answer.bit(i));
    for (uint8_t b : stored.bytes) {
        if (fifo.size() < fifo_size)
            fifo.push_back(b);
        else
            regs[ErrorReg] |= err_buffer_ovfl;
    }
    rx_last_bits = static_cast<uint8_t>(stored.bits % 8);
    uint8_t coll = regs[CollReg] & coll_values_after_coll;
    if (collision_bit) {
        regs[ErrorReg] |= err_coll;
        // With rx_align 4 and a collision at answer bit 3, CollReg shows 8. Positions past 32 only
        // set the not-valid bit, and with no collision that bit is set as well.
        const size_t position = rx_align + *collision_bit + 1;  // 1-based from the first FIFO bit
        if (position > 32)
            coll |= coll_pos_not_valid;
        else
            coll |= static_cast<uint8_t>(position & 0x1F);  // 32 reads as 0
    } else {
        coll |= coll_pos_not_valid;
    }
    regs[CollReg] = coll;
    com_irq |= irq_rx;
}

sim_rc522::clock::duration sim_rc522::timer_period() const {
    // The prescaler has 12 bits: the low nibble of TModeReg above TPrescalerReg.
    const unsigned prescaler = (static_cast<unsigned>(regs[TModeReg] & 0x0F) << 8) | regs[TPrescalerReg];
    const unsigned reload = (static_cast<unsigned>(regs[TReloadRegH]) << 8) | regs[TReloadRegL];
    // Prescaler 169 and reload 1000 give 339 * 1001 / 13.56 MHz, about 25 ms.
    const double seconds = (2.0 * prescaler + 1.0) * (reload + 1.0) / clock_hz;
    return std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
}

// Runs at most once per expiry: the flag is set and the timer stops until the next start.
void sim_rc522::update_timer() {
    if (!timer_running) return;
    if (clock::now() - timer_started < timer_period()) return;
    timer_running = false;
    com_irq |= irq_timer;
}

void sim_rc522::put_card(std::shared_ptr<sim_card> card, std::optional<clock::time_point> leave_at) {
    std::lock_guard<std::mutex> lock(mutex);
    // A card with the same UID replaces the earlier one, and its selection count starts again from
    // 0. The new card is powered off, so it starts idle.
    field.erase(std::remove_if(field.begin(), field.end(),
                               [&](const card_in_field& c) { return c.card->uid() == card->uid(); }),
                field.end());
    card->power_off();
    field.push_back({std::move(card), leave_at});
}

bool sim_rc522::remove_card(const std::vector<uint8_t>& uid) {
    std::lock_guard<std::mutex> lock(mutex);
    const size_t before = field.size();
    field.erase(
        std::remove_if(field.begin(), field.end(), [&](const card_in_field& c) { return c.card->uid() == uid; }),
        field.end());
    // Returns false when no card with this UID was in the field.
    return field.size() != before;
}

void sim_rc522::remove_all_cards() {
    std::lock_guard<std::mutex> lock(mutex);
    field.clear();
}

uint64_t sim_rc522::requests_seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return request_count;
}

// Departed cards are not dropped first, so a card whose leave time has passed still reports its
// count until the next exchange.
unsigned sim_rc522::times_selected(const std::vector<uint8_t>& uid) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& c : field)
        if (c.card->uid() == uid) return c.selected;
    return 0;
}

size_t sim_rc522::cards_in_field() {
    std::lock_guard<std::mutex> lock(mutex);
    // Cards past their leave time are dropped before counting, so the count reflects the present
    // moment.
    drop_departed_cards();
    return field.size();
}
