#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/spi/bit_frame.h"
#include "sim/spi/card_type.h"

// One ISO/IEC 14443-3 Type A card in a reader's field: request (REQA/WUPA)
// answered with the ATQA, bit-oriented anticollision and select over one to
// three cascade levels (cascade tag 0x88, BCC, SAK with the cascade bit until
// the UID is complete), CRC_A checked on received frames and appended to
// answers, HLTA, and READ (0x30) / compatibility WRITE (0xA0) on the pages of
// an Ultralight-style card. Crypto1 authentication is not modelled.
class sim_card {
public:
    // `uid` has 4, 7 or 10 bytes.
    sim_card(std::vector<uint8_t> uid, const card_type& type);

    // One frame from the reader; the answer, if the card gives one.
    std::optional<bit_frame> receive(const bit_frame& frame);
    // Leaving the field (or the field switching off) loses all state.
    void power_off();

    const std::vector<uint8_t>& uid() const { return uid_; }
    // Page contents (4 bytes each) of an Ultralight-style card.
    std::array<uint8_t, 4> page(int index) const;

private:
    enum class state { idle, ready, active, halt };

    std::optional<bit_frame> on_short_frame(uint8_t command);
    std::optional<bit_frame> on_ready(const bit_frame& frame);
    std::optional<bit_frame> on_active(const bit_frame& frame);
    std::array<uint8_t, 5> level_bytes(int level) const;  // four UID bytes of the level and their BCC
    int levels() const;
    void leave_active();

    std::vector<uint8_t> uid_;
    card_type type_;
    state state_ = state::idle;
    bool halted_before = false;  // woken from HALT: falls back there, not to IDLE
    int level_ = 0;
    int pending_write_page = -1;
    std::vector<uint8_t> pages;
};
