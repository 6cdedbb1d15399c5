/*
 * Implements the card side of the protocol as a state machine driven by receive. Seven-bit frames
 * go to on_short_frame whatever the state. Other frames go to on_ready during anticollision and
 * select, or to on_active once the card is selected, and idle or halted cards stay silent.
 * halted_before decides whether a card that drops out returns to IDLE or to HALT. Page memory
 * exists only for Ultralight-type cards and holds sixteen four-byte pages.
 */
#include "sim/spi/sim_card.h"

#include "sim/spi/crc_a.h"

namespace {

constexpr uint8_t reqa = 0x26;
constexpr uint8_t wupa = 0x52;
constexpr uint8_t sel_codes[] = {0x93, 0x95, 0x97};
constexpr uint8_t cascade_tag = 0x88;
constexpr uint8_t sak_cascade_bit = 0x04;
constexpr uint8_t cmd_halt = 0x50;
constexpr uint8_t cmd_read = 0x30;
constexpr uint8_t cmd_write = 0xA0;
constexpr uint8_t ack = 0x0A;
constexpr uint8_t nak_invalid = 0x00;
constexpr int ultralight_page_count = 16;

// Appends CRC_A, low byte first, to a whole-byte answer such as a SAK or READ data.
bit_frame with_crc(std::vector<uint8_t> bytes) {
    const uint16_t crc = crc_a(bytes.data(), bytes.size());
    bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    return bit_frame::whole_bytes(std::move(bytes));
}

// ACK and NAK are four-bit answers without CRC.
bit_frame four_bits(uint8_t value) {
    bit_frame f;
    f.bytes = {static_cast<uint8_t>(value & 0x0F)};
    f.bits = 4;
    return f;
}

// A frame passes only when it is made of whole bytes with at least one data byte, and its last two
// bytes equal the CRC_A of the rest, low byte first.
bool crc_ok(const bit_frame& f) {
    if (f.bits % 8 != 0 || f.bytes.size() < 3) return false;
    const size_t n = f.bytes.size() - 2;
    const uint16_t crc = crc_a(f.bytes.data(), n);
    return f.bytes[n] == (crc & 0xFF) && f.bytes[n + 1] == (crc >> 8);
}

}  // namespace

sim_card::sim_card(std::vector<uint8_t> uid, const card_type& type) : uid_(std::move(uid)), type_(type) {
    if (!type_.ultralight_pages) return;
    // Pages start zeroed, and they stay all zero when the UID is not 7 bytes long.
    pages.assign(ultralight_page_count * 4, 0);
    // Pages 0-2 carry the 7-byte serial and its two check bytes, as the card's memory map has them.
    const auto& u = uid_;
    if (u.size() == 7) {
        // The fourth byte is the first check byte, the XOR of the cascade tag and the first three
        // serial bytes. This matches the BCC that level_bytes sends for cascade level 1.
        const uint8_t page0[4] = {u[0], u[1], u[2], static_cast<uint8_t>(cascade_tag ^ u[0] ^ u[1] ^ u[2])};
        const uint8_t page1[4] = {u[3], u[4], u[5], u[6]};
        std::copy(page0, page0 + 4, pages.begin());
        std::copy(page1, page1 + 4, pages.begin() + 4);
        pages[8] = static_cast<uint8_t>(u[3] ^ u[4] ^ u[5] ^ u[6]);
    }
}

// A 4-byte UID needs one cascade level and 7 bytes need two. Any other length is treated as three
// levels, which fits 10 bytes.
int sim_card::levels() const { return uid_.size() == 4 ? 1 : uid_.size() == 7 ? 2 : 3; }

// With a 7-byte UID, level 0 gives 88 u0 u1 u2 and level 1 gives u3 u4 u5 u6, each followed by the
// XOR of its four bytes. With a 10-byte UID, the levels start at bytes 0, 3 and 6.
std::array<uint8_t, 5> sim_card::level_bytes(int level) const {
    std::array<uint8_t, 5> b{};
    const bool last = level == levels() - 1;
    const size_t start = static_cast<size_t>(level) * 3;
    if (last) {
        for (size_t i = 0; i < 4; ++i) b[i] = uid_[start + i];
    } else {
        b[0] = cascade_tag;
        for (size_t i = 0; i < 3; ++i) b[i + 1] = uid_[start + i];
    }
    b[4] = b[0] ^ b[1] ^ b[2] ^ b[3];
    return b;
}

std::array<uint8_t, 4> sim_card::page(int index) const {
    std::array<uint8_t, 4> p{};
    if (pages.empty()) return p;
    const size_t at = static_cast<size_t>(index % ultralight_page_count) * 4;
    for (size_t i = 0; i < 4; ++i) p[i] = pages[at + i];
    return p;
}

void sim_card::power_off() {
    state_ = state::idle;
    halted_before = false;
    level_ = 0;
    pending_write_page = -1;
}

// Anything unexpected during selection or in ACTIVE sends the card back to HALT if a WUPA woke it
// from there, and to IDLE otherwise, restarting at cascade level 1.
void sim_card::leave_active() {
    state_ = halted_before ? state::halt : state::idle;
    level_ = 0;
    pending_write_page = -1;
}

std::optional<bit_frame> sim_card::receive(const bit_frame& frame) {
    if (frame.bits == 7) return on_short_frame(frame.bytes[0] & 0x7F);
    switch (state_) {
        case state::ready:
            return on_ready(frame);
        case state::active:
            return on_active(frame);
        case state::idle:
        case state::halt:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<bit_frame> sim_card::on_short_frame(uint8_t command) {
    const bool request = command == reqa || command == wupa;
    // Any short frame, even a request, knocks a ready or active card out of selection without an
    // answer.
    if (state_ == state::ready || state_ == state::active) {
        leave_active();
        return std::nullopt;
    }
    // A halted card answers only WUPA, and an idle card answers REQA or WUPA.
    if (!request || (state_ == state::halt && command != wupa)) return std::nullopt;
    halted_before = state_ == state::halt;
    state_ = state::ready;
    level_ = 0;
    return bit_frame::whole_bytes({type_.atqa[0], type_.atqa[1]});
}

std::optional<bit_frame> sim_card::on_ready(const bit_frame& frame) {
    // Both the select code and the NVB byte must be present, and the code must be the one for the
    // current cascade level.
    if (frame.bits < 16 || frame.bytes[0] != sel_codes[level_]) {
        leave_active();
        return std::nullopt;
    }
    const auto mine = level_bytes(level_);
    const uint8_t nvb = frame.bytes[1];
    // NVB 0x70 is a full SELECT of 9 bytes (72 bits): code, NVB, four UID bytes, BCC and CRC_A.
    if (nvb == 0x70) {
        if (frame.bits != 72 || !crc_ok(frame)) {
            leave_active();
            return std::nullopt;
        }
        for (size_t i = 0; i < 5; ++i)
            if (frame.bytes[2 + i] != mine[i]) return std::nullopt;  // another card is selected; stay ready
        // A SAK with the cascade bit tells the reader that another level follows, and the card
        // moves on to it.
        if (level_ + 1 < levels()) {
            ++level_;
            return with_crc({sak_cascade_bit});
        }
        state_ = state::active;
        return with_crc({type_.sak});
    }
    // The upper NVB nibble counts whole bytes sent, including code and NVB, and the lower nibble
    // counts extra bits. For example, NVB 0x44 means 2 UID bytes and 4 bits, 20 known bits, a
    // 36-bit frame and a 20-bit answer, while NVB 0x20 asks for all 40 bits.
    const int whole = (nvb >> 4) - 2;
    const int extra = nvb & 0x0F;
    const int known = whole * 8 + extra;
    if (whole < 0 || extra > 7 || known >= 40 || frame.bits != static_cast<size_t>(16 + known)) {
        leave_active();
        return std::nullopt;
    }
    for (int i = 0; i < known; ++i) {
        const bool sent = frame.bit(16 + static_cast<size_t>(i));
        const bool own = (mine[static_cast<size_t>(i / 8)] >> (i % 8)) & 1;
        if (sent != own) return std::nullopt;  // not addressed; stay ready for the next round
    }
    bit_frame answer;
    // The answer starts at the first bit the reader does not know, so its first byte continues the
    // reader's partial byte.
    for (int i = known; i < 40; ++i) answer.push_bit((mine[static_cast<size_t>(i / 8)] >> (i % 8)) & 1);
    return answer;
}

std::optional<bit_frame> sim_card::on_active(const bit_frame& frame) {
    if (!crc_ok(frame)) return std::nullopt;  // a garbled frame is ignored
    const auto& b = frame.bytes;
    if (pending_write_page >= 0) {
        const int page_index = pending_write_page;
        pending_write_page = -1;
        // The second half of WRITE must carry 16 data bytes plus CRC_A, and only the first 4 bytes
        // go into the page.
        if (b.size() != 18) return four_bits(nak_invalid);
        for (size_t i = 0; i < 4; ++i) pages[static_cast<size_t>(page_index) * 4 + i] = b[i];
        return four_bits(ack);
    }
    // HLTA is 50 00 plus CRC_A. The card goes silent and answers only a later WUPA.
    if (b[0] == cmd_halt && b.size() == 4 && b[1] == 0x00) {
        state_ = state::halt;
        level_ = 0;
        return std::nullopt;
    }
    if (b[0] == cmd_read && b.size() == 4) {
        if (pages.empty() || b[1] >= ultralight_page_count) return four_bits(nak_invalid);
        std::vector<uint8_t> data;
        for (int p = 0; p < 4; ++p) {
            // READ returns 16 bytes covering four pages: a read of page 14 returns pages 14, 15, 0
            // and 1.
            const auto pg = page(b[1] + p);  // reads past the last page wrap to page 0
            data.insert(data.end(), pg.begin(), pg.end());
        }
        return with_crc(std::move(data));
    }
    if (b[0] == cmd_write && b.size() == 4) {
        // Serial pages stay as issued.
        if (pages.empty() || b[1] < 3 || b[1] >= ultralight_page_count) return four_bits(nak_invalid);
        // The data arrives in the next frame, and the ACK here asks for it.
        pending_write_page = b[1];
        return four_bits(ack);
    }
    // Any other command while active drops the card out of selection.
    leave_active();
    return std::nullopt;
}
