#include "spi/rfid_reader.h"

#include <chrono>
#include <thread>

#include "app/logging/card_tail.h"
#include "app/logging/module_log.h"
#include "spi/rc522.h"

namespace {
constexpr module_log rfid_reader_log{"rfid_reader.cpp"};
}  // namespace

std::queue<rfid_e> rfid_reader::event_queue;
std::mutex rfid_reader::eq_mutex;
std::unique_ptr<spi_config_t> rfid_reader::spi_config;
std::unique_ptr<SPI> rfid_reader::my_spi;
std::atomic<bool> rfid_reader::reading_cards{true};
std::mutex rfid_reader::device_mtx;
std::optional<std::vector<uint8_t>> rfid_reader::held_serial;
int rfid_reader::empty_requests_in_a_row = 0;
bool rfid_reader::last_read_held = false;

namespace {

constexpr auto no_card_pause = std::chrono::milliseconds(100);
constexpr auto request_error_pause = std::chrono::milliseconds(50);
// A card answers every other wake-up at worst (a selected card takes the next
// one as the end of its session), so one silent request does not mean that it
// left; two in a row (about 0.2 s of an empty field) do.
constexpr int empty_requests_for_a_left_card = 2;

struct card_type {
    uint16_t atqa;
    uint8_t sak;
    bool known;
    uint32_t blocks;
    const char* first;
    const char* second;  // may be null
};

constexpr const char* k_128_blocks = "Can only access the first 128 blocks (NOT last 8 sectore with 16 blocks)";

constexpr card_type card_types[] = {
    {0x0400, 0x08, true, 64, "Mifare Classic(1K) or SmartMX with MIFARE 1K emulation", nullptr},
    {0x0400, 0x09, true, 20, "Mifare MINI(0.3K)", nullptr},
    {0x4400, 0x00, false, 0, "Ultralight card", "NOT supported by this program"},
    {0x4400, 0x08, true, 64, "Mifare Classic(1K) or PLUS card (2K)",
     "In case of PLUS card, we will only read the first 1K (64 blocks)"},
    {0x4400, 0x09, true, 20, "Mifare MINI(0.3K)", nullptr},
    {0x4400, 0x18, true, 128, "PLUS card (4K)", k_128_blocks},
    // The last sector trailer of the first 128 blocks stays out of reach.
    {0x0200, 0x18, true, 127, "Mifare Classic(4K) or SmartMX with MIFARE 4K emulation", k_128_blocks},
    {0x0200, 0x09, true, 20, "Mifare MINI(0.3K)", nullptr},
};

}  // namespace

int rfid_reader::start_device(spi_config_t* config, const char* dev) {
    std::lock_guard<std::mutex> device(device_mtx);
    // The driver must not go on pointing at the device destroyed here, whether
    // or not the new one comes up.
    rc522_release_bus(my_spi.get());
    my_spi = std::make_unique<SPI>(dev, config);
    if (!my_spi->begin()) {
        rfid_reader_log.critical("Failed to start SPI communication for RC522");
        return 1;
    }
    rfid_reader_log.info("Successfully initialized SPI RFID Reader (RC522)");
    if (InitRc522(my_spi.get()) != rc522_ok) {
        rfid_reader_log.critical("RC522 does not answer on {0}", dev);
        return 1;
    }
    return 0;
}

int rfid_reader::init(const char* dev, uint8_t mode, uint32_t speed, uint16_t delay, uint8_t bits) {
    spi_config = std::make_unique<spi_config_t>(spi_config_t{mode, bits, speed, delay});
    rfid_reader_log.info("Initializing SPI RFID Reader (RC522)");
    return start_device(spi_config.get(), dev);
}

void rfid_reader::clean() {
    rfid_reader_log.info("Cleaning SPI RFID Reader (RC522)");
    reading_cards = false;
}

int rfid_reader::detect_tag(uint16_t* tag_type, uint8_t* buffer) {
    const int status = PcdRequest(picc_wupa, buffer);
    if (status == rc522_ok) *tag_type = static_cast<uint16_t>(buffer[0] << 8 | buffer[1]);
    return status;
}

int rfid_reader::read_tag_serialn(uint8_t* serial, uint8_t* serial_len, uint8_t* sak, uint8_t* buffer) {
    static constexpr uint8_t levels[] = {picc_sel_cl1, picc_sel_cl2, picc_sel_cl3};
    int filled = 0;
    for (int level = 0; level < 3; ++level) {
        if (PcdAnticoll(levels[level], buffer) != rc522_ok) return rc522_error;
        if (PcdSelect(levels[level], buffer, sak) != rc522_ok) return rc522_error;
        const bool more = buffer[0] == picc_cascade_tag;
        if (more && level == 2) return rc522_error;  // no fourth level exists
        for (int i = more ? 1 : 0; i < 4; ++i) serial[filled++] = buffer[i];
        if (!more) {
            *serial_len = static_cast<uint8_t>(filled);
            return rc522_ok;
        }
    }
    return rc522_error;
}

void rfid_reader::classify(rfid_tag* tag, bool quietly) {
    tag->blocks = 0;
    tag->known = false;  // the tag is reused between reads; an earlier card must not vouch for this one
    for (const auto& type : card_types) {
        if (type.atqa != tag->tag_type || type.sak != tag->sak) continue;
        if (!quietly) {
            rfid_reader_log.debug("{0}", type.first);
            if (type.second) rfid_reader_log.debug("{0}", type.second);
        }
        if (!type.known) break;
        tag->known = true;
        tag->blocks = type.blocks;
        return;
    }
    if (!quietly) rfid_reader_log.error("Read card, BUT card type not known");
}

void rfid_reader::note_field_empty() {
    if (++empty_requests_in_a_row >= empty_requests_for_a_left_card) held_serial.reset();
}

void rfid_reader::note_card_read(const rfid_tag& tag) {
    const std::vector<uint8_t> serial(tag.serial, tag.serial + tag.serial_len);
    empty_requests_in_a_row = 0;
    last_read_held = held_serial == serial;
    held_serial = serial;
}

int rfid_reader::read_tag(rfid_tag* tag) {
    uint8_t buffer[5] = {};
    while (true) {
        // One attempt at a time holds the device; a re-init waits for the pause between two.
        std::unique_lock<std::mutex> device(device_mtx);
        const int request = PcdRequest(picc_wupa, buffer);
        if (request == rc522_no_tag) {
            device.unlock();
            note_field_empty();
            std::this_thread::sleep_for(no_card_pause);
            if (!reading_cards) return request;
            continue;
        }
        if (request != rc522_ok && request != rc522_collision) {
            device.unlock();
            rfid_reader_log.debug("Issue reading tag, trying again...");
            std::this_thread::sleep_for(request_error_pause);
            if (!reading_cards) return request;
            continue;
        }
        // Several cards answering differently collide here; the ATQA is then unknown.
        if (request == rc522_ok) tag->tag_type = static_cast<uint16_t>(buffer[0] << 8 | buffer[1]);
        const int serial = read_tag_serialn(tag->serial, &tag->serial_len, &tag->sak, buffer);
        device.unlock();
        if (serial == rc522_ok) break;
        if (!reading_cards) return rc522_error;
    }
    note_card_read(*tag);
    if (!last_read_held) rfid_reader_log.debug("Found card");
    classify(tag, last_read_held);
    return rc522_ok;
}

void rfid_reader::start_reading_cards() {
    held_serial.reset();
    empty_requests_in_a_row = 0;
    rfid_tag tag;
    auto t_prev = std::chrono::system_clock::now();
    while (reading_cards) {
        const int status = read_tag(&tag);
        const auto t_now = std::chrono::system_clock::now();
        if (status != rc522_ok) {
            // read_tag gives up only when asked to stop: that is no error.
            if (reading_cards)
                rfid_reader_log.error("read_tag() finished but returned error state");
            else
                rfid_reader_log.info("Card reading stopped");
        } else if (reading_cards && !last_read_held) {
            rfid_reader_log.info("Successfully read RFID tag. Pushing into RFID event queue.");
            // Set only when the clock stepped back by more than 500 ms between two reads.
            const auto back_ms = std::chrono::duration_cast<std::chrono::nanoseconds>(t_prev - t_now).count() / 1000000;
            push_event(tag, back_ms > 500 ? 1 : 0);
        }
        t_prev = t_now;
    }
}

std::optional<rfid_e> rfid_reader::poll_event() {
    std::lock_guard<std::mutex> lock(eq_mutex);
    if (event_queue.empty()) return std::nullopt;
    rfid_e event = event_queue.front();
    event_queue.pop();
    return event;
}

void rfid_reader::push_event(rfid_tag tag, uint8_t time_flag) {
    std::lock_guard<std::mutex> lock(eq_mutex);
    event_queue.push(rfid_e{tag, time_flag});
}

void rfid_reader::clear_event_queue() {
    std::lock_guard<std::mutex> lock(eq_mutex);
    event_queue = {};
}

void rfid_reader::print_card_serial(rfid_tag* tag) {
    rfid_reader_log.debug("Read RFID tag: {0}", card_tail(tag->serial, tag->serial_len));
}
