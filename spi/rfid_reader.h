#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <vector>

#include "spi/spi.h"
#include "spi/spi_config.h"

struct rfid_e;

// The RC522 card reader as a stream of card events: owns the reader's SPI
// device, brings the chip up, and on its own thread (start_reading_cards)
// reads each card's whole serial, classifies it by ATQA and SAK, and queues
// one event per read. The GUI thread drains the queue with poll_event.
// One reader per process, hence static members only.
class rfid_reader {
public:
    struct rfid_tag {
        uint16_t tag_type = 0;    // ATQA: first received byte * 256 + second
        uint8_t serial[10] = {};  // first serial_len bytes valid, without cascade tags
        uint8_t serial_len = 0;   // 4, 7 or 10
        uint8_t sak = 0;          // SAK of the last select
        uint32_t blocks = 0;      // accessible blocks of a recognised type, else 0
        bool known = false;       // the type was recognised
    };

    static std::queue<rfid_e> event_queue;
    static std::mutex eq_mutex;
    static std::unique_ptr<spi_config_t> spi_config;
    static std::unique_ptr<SPI> my_spi;
    // The reader thread runs while true; clean() clears it.
    static std::atomic<bool> reading_cards;

    // 0 ready, 1 bus failure or no chip answering. Either may run while the
    // reader thread reads: the device is replaced and the chip reset between two
    // of its attempts, never under one.
    static int init(const char* dev, uint8_t mode, uint32_t speed, uint16_t delay, uint8_t bits);
    // As init, from settings the caller keeps alive while the reader runs.
    static int start_device(spi_config_t* config, const char* dev);
    // The reader loop; runs on the calling thread until reading_cards is false.
    static void start_reading_cards();
    // Stops the loop (within one request cycle, about 150 ms).
    static void clean();

    // Blocks until a card was read (0) or the loop was stopped (the last non-zero status).
    // A card read again without having left the field in between is read
    // quietly, and the reader loop does not queue it again: a card held to the
    // reader is one event and one log entry until it leaves.
    static int read_tag(rfid_tag* tag);
    static std::optional<rfid_e> poll_event();
    static void push_event(rfid_tag tag, uint8_t time_flag);
    static void clear_event_queue();
    // Request-only probe (WUPA); on success tag_type holds the ATQA.
    static int detect_tag(uint16_t* tag_type, uint8_t* buffer);
    // The cascade read alone: 0 with 4, 7 or 10 serial bytes, else 2.
    static int read_tag_serialn(uint8_t* serial, uint8_t* serial_len, uint8_t* sak, uint8_t* buffer);
    static void print_card_serial(rfid_tag* tag);

private:
    static std::mutex device_mtx;  // my_spi and the driver's use of it: one attempt or one set-up at a time
    static void classify(rfid_tag* tag, bool quietly);
    // Notes an answered or an empty request for the held-card test (reader thread only).
    static void note_field_empty();
    static void note_card_read(const rfid_tag& tag);

    // The card of the last read, while it stays in the field (reader thread only).
    static std::optional<std::vector<uint8_t>> held_serial;
    static int empty_requests_in_a_row;
    static bool last_read_held;  // the last successful read found the held card again
};

// One queued card read. The event handler ignores events with time_flag set.
struct rfid_e {
    rfid_reader::rfid_tag tag;
    uint8_t time_flag = 0;
};
