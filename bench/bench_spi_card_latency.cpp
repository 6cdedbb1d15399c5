// Time from a card entering the simulated field to its event in the reader's
// queue (goal: under 150 ms, the 100 ms poll plus one exchange), and the
// processor time of the reader and keypad threads while idle (goal: under 1 %
// of one core together). A small harness: the figures are wall-clock latencies
// of a running thread, not a tight loop.
#include <pthread.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "input/keypad/keyboard.h"
#include "sim/spi/sim_card.h"
#include "sim/spi/sim_spi_devices.h"
#include "spi/rfid_reader.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Times the thread went to sleep (its voluntary context switches): on a
// virtual machine the processor time of a wake-up varies several-fold with
// the host's load, the number of wake-ups does not.
long thread_sleeps(std::thread& t) {
    char name[16] = {};
    pthread_getname_np(t.native_handle(), name, sizeof name);
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (!std::getline(comm, line) || line != name) continue;
        std::ifstream status(task.path() / "status");
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
    }
    return -1;
}

double thread_cpu_seconds(std::thread& t) {
    clockid_t id;
    pthread_getcpuclockid(t.native_handle(), &id);
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-40s n=%zu  min %.1f  median %.1f  p90 %.1f  max %.1f ms\n", what, ms.size(), ms.front(),
                ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
}

}  // namespace

int main() {
    spdlog::set_level(spdlog::level::warn);
    sim_spi_devices devices;
    if (rfid_reader::init("sim:rc522", 0, 1000000, 0, 8) != 0 || keyboard::init("sim:keypad", 0, 500000, 0, 8) != 0)
        return 1;
    std::thread reader(rfid_reader::start_reading_cards);
    std::thread pad(keyboard::start_capturing_events);
    pthread_setname_np(reader.native_handle(), "card-reader");
    pthread_setname_np(pad.native_handle(), "keypad");

    // Idle: no card, no key.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double reader0 = thread_cpu_seconds(reader);
    const double pad0 = thread_cpu_seconds(pad);
    const long reader_sleeps0 = thread_sleeps(reader);
    const long pad_sleeps0 = thread_sleeps(pad);
    const auto wall0 = clock_type::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double reader_cpu = thread_cpu_seconds(reader) - reader0;
    const double pad_cpu = thread_cpu_seconds(pad) - pad0;
    const long reader_sleeps = thread_sleeps(reader) - reader_sleeps0;
    const long pad_sleeps = thread_sleeps(pad) - pad_sleeps0;
    const double wall = std::chrono::duration<double>(clock_type::now() - wall0).count();
    std::printf("%-40s %.3f %% of one core (reader %.3f %%, keypad %.3f %%, %.1f s)\n", "idle threads",
                100.0 * (reader_cpu + pad_cpu) / wall, 100.0 * reader_cpu / wall, 100.0 * pad_cpu / wall, wall);
    std::printf("%-40s reader %.0f/s, keypad %.0f/s\n", "idle wake-ups", static_cast<double>(reader_sleeps) / wall,
                static_cast<double>(pad_sleeps) / wall);

    // Cards arriving at random points of the reader's poll cycle.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> offset_ms(0, 120);
    std::vector<double> latencies;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(offset_ms(rng)));
        rfid_reader::clear_event_queue();
        const auto entered = clock_type::now();
        devices.rc522->put_card(
            std::make_shared<sim_card>(std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}, default_card_type()));
        while (!rfid_reader::poll_event()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        latencies.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - entered).count());
        devices.rc522->remove_all_cards();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    report("card enters field -> event queued", latencies);

    rfid_reader::clean();
    keyboard::clean();
    reader.join();
    pad.join();
    return 0;
}
