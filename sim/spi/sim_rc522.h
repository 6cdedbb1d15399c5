#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/spi/bit_frame.h"
#include "sim/spi/sim_card.h"
#include "spi/spi_peripheral.h"

// Register-level model of an MFRC522 on the SPI wire ("sim:rc522"): the
// registers the station uses, the 64-byte FIFO and its level, the commands
// Idle, CalcCRC, Transceive, MFAuthent (ends without Crypto1) and SoftReset
// (PowerDown bit until the restart is over), BitFramingReg (TxLastBits, RxAlign,
// StartSend), RxLastBits, the interrupt bits of ComIrqReg and DivIrqReg with
// their Set1 writes, ErrorReg, CollReg, Status2Reg, and the timer that raises
// TimerIRq when no card answers, running in real time from TModeReg,
// TPrescalerReg and TReloadReg. Cards in the field answer through
// sim_card; several answers collide at their first differing bit.
// Thread-safe: the reader thread talks on the wire while others move cards.
class sim_rc522 final : public spi_peripheral {
public:
    using clock = std::chrono::steady_clock;

    sim_rc522();

    void transfer(const uint8_t* mosi, uint8_t* miso, size_t length) override;

    // Puts a card in the field until removed, or until `leave_at` when given.
    void put_card(std::shared_ptr<sim_card> card, std::optional<clock::time_point> leave_at = std::nullopt);
    // Removes the card with this UID (true when one was there).
    bool remove_card(const std::vector<uint8_t>& uid);
    void remove_all_cards();
    size_t cards_in_field();
    // Request frames (REQA/WUPA) sent so far, one per poll of the reader. A request
    // counted after a card was put in or taken out has met the field as changed.
    uint64_t requests_seen();
    // How often the card with this UID, while in the field, answered a select of
    // its last cascade level (its whole UID read); 0 for a card not in the field.
    unsigned times_selected(const std::vector<uint8_t>& uid);

private:
    struct card_in_field {
        std::shared_ptr<sim_card> card;
        std::optional<clock::time_point> leave_at;
        unsigned selected = 0;
    };

    uint8_t read_register(uint8_t reg);
    void write_register(uint8_t reg, uint8_t value);
    void run_command(uint8_t command);
    void transceive();
    void receive_into_fifo(const bit_frame& answer, std::optional<size_t> collision_bit);
    void soft_reset();
    void update_timer();
    clock::duration timer_period() const;
    void drop_departed_cards();
    bool antenna_on() const;

    std::mutex mutex;
    std::array<uint8_t, 64> regs{};
    std::deque<uint8_t> fifo;
    uint8_t com_irq = 0;
    uint8_t div_irq = 0;
    uint8_t rx_last_bits = 0;
    clock::time_point reset_done_at{};
    bool timer_running = false;
    clock::time_point timer_started{};
    std::vector<card_in_field> field;
    uint64_t request_count = 0;
};
