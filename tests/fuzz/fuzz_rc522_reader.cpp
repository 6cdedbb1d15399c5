// The RC522 driver and the card reader against a chip that answers every
// register read with the fuzzer's next byte: reset, request, anticollision and
// select over up to three cascade levels, and the MIFARE operations. When the
// input runs out the chip answers zeros and the reader is told to stop, so every
// run ends after a bounded number of transfers.
//
// The driver waits on the chip with real sleeps (10 ms after a reset, about
// 15 ms for a silent card, 100 ms between requests). Here time is virtual on
// the fuzzing thread: a sleep returns at once and moves the monotonic clock on
// by its length, so the driver sees its deadlines pass without waiting.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "spi/rc522.h"
#include "spi/rfid_reader.h"
#include "spi/spi.h"
#include "spi/spi_peripheral.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::atomic<int64_t> skipped_ns{0};
thread_local bool sleeps_are_virtual = false;

}  // namespace

extern "C" int nanosleep(const struct timespec* request, struct timespec* remaining) {
    if (!sleeps_are_virtual) return static_cast<int>(::syscall(SYS_nanosleep, request, remaining));
    if (request == nullptr || request->tv_nsec < 0 || request->tv_nsec >= 1000000000) {
        errno = EINVAL;
        return -1;
    }
    skipped_ns += static_cast<int64_t>(request->tv_sec) * 1000000000 + request->tv_nsec;
    return 0;
}

extern "C" int clock_gettime(clockid_t clock, struct timespec* now) {
    if (::syscall(SYS_clock_gettime, clock, now) != 0) return -1;
    if (clock == CLOCK_MONOTONIC) {
        const int64_t ns = static_cast<int64_t>(now->tv_sec) * 1000000000 + now->tv_nsec + skipped_ns.load();
        now->tv_sec = static_cast<time_t>(ns / 1000000000);
        now->tv_nsec = static_cast<long>(ns % 1000000000);
    }
    return 0;
}

namespace {

// The chip: a register read is answered with the next input byte; writes are taken silently.
class fuzz_chip final : public spi_peripheral {
public:
    void load(const uint8_t* bytes, std::size_t length) {
        data = bytes;
        size = length;
        at = 0;
        transfers = 0;
    }
    bool has_more() const { return at < size; }
    uint8_t next() {
        if (at < size) return data[at++];
        rfid_reader::reading_cards = false;  // nothing left to answer with: the reader stops
        return 0;
    }
    std::size_t transfer_count() const { return transfers; }

    void transfer(const uint8_t* mosi, uint8_t* miso, std::size_t length) override {
        ++transfers;
        std::fill(miso, miso + length, 0);
        if (length == 2 && (mosi[0] & 0x80)) miso[1] = next();
    }

private:
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    std::size_t transfers = 0;
};

constexpr const char* k_chip_name = "fuzz-rc522";

fuzz_chip* chip = nullptr;
SPI* bus = nullptr;

void check_tag(int status, const rfid_reader::rfid_tag& tag) {
    if (status != rc522_ok) return;
    FUZZ_CHECK(tag.serial_len == 4 || tag.serial_len == 7 || tag.serial_len == 10);
    FUZZ_CHECK(tag.known == (tag.blocks > 0));
}

void run_operation(uint8_t op) {
    uint8_t block = chip->next();
    uint8_t serial[4] = {chip->next(), chip->next(), chip->next(), chip->next()};
    uint8_t data[16] = {};
    std::generate(data, data + 16, [] { return chip->next(); });
    switch (op % 10) {
        case 0:
        case 1:
        case 2:
        case 3: {
            rfid_reader::rfid_tag tag;
            check_tag(rfid_reader::read_tag(&tag), tag);
            break;
        }
        case 4: {
            uint8_t sak = 0;
            uint8_t len = 0;
            uint8_t read[10] = {};
            uint8_t work[5] = {};
            if (rfid_reader::read_tag_serialn(read, &len, &sak, work) == rc522_ok)
                FUZZ_CHECK(len == 4 || len == 7 || len == 10);
            break;
        }
        case 5: {
            uint16_t atqa = 0;
            uint8_t work[2] = {};
            const int status = rfid_reader::detect_tag(&atqa, work);
            FUZZ_CHECK(status >= rc522_ok && status <= rc522_collision);
            break;
        }
        case 6:
            PcdAuthState(op & 0x01 ? 0x61 : 0x60, block, data, serial);
            break;
        case 7:
            if (PcdRead(block, data) == rc522_ok) PcdWrite(block, data);
            break;
        case 8:
            PcdValue(op & 0x10 ? 0xC0 : 0xC1, block, static_cast<int8_t>(data[0]) * 1000.5);
            break;
        default:
            PcdHalt();
            PcdAntennaOff();
            PcdAntennaOn();
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_to_nowhere();
    auto device = std::make_shared<fuzz_chip>();
    chip = device.get();
    attach_spi_peripheral(k_chip_name, device);
    bus = new SPI((std::string(k_sim_spi_prefix) + k_chip_name).c_str(), nullptr);
    if (!bus->begin()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    chip->load(data, size);
    rfid_reader::reading_cards = true;
    sleeps_are_virtual = true;
    InitRc522(bus);
    while (chip->has_more()) run_operation(chip->next());
    sleeps_are_virtual = false;
    // Every step consumes input or ends once it is used up.
    FUZZ_CHECK(chip->transfer_count() < 256 * (size + 64));
    return 0;
}
