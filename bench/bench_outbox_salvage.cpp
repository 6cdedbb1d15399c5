// Opening an outbox file that fails its integrity check while every entry is
// still readable: 100 measurements of 5000 samples whose insert-key index is
// damaged. Timed is the constructor alone: the check, moving the file aside,
// making the new outbox and copying the 100 entries into it (one durable
// commit). The damaged file is copied into place before each run, so it is
// read from the page cache. Runs in a temporary directory of the file system
// that holds /tmp (set TMPDIR to measure another).
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/scratch_dir.h"
#include "db/outbox/measurement_outbox.h"

namespace {

constexpr std::size_t entries = 100;

measurement five_thousand_samples(std::uint32_t number) {
    measurement m;
    m.measurement_number = number;
    m.measuree_id = 7;
    m.measurer_id = 2;
    m.measuring_length = 62'500'000;
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &m.measuring_start);
    m.measuring_end = m.measuring_start;
    m.value_length = 8;
    for (int i = 0; i < 5000; ++i) m.values.push_back(70000.0 + (i % 97) * 0.37 + number);
    m.value_count = 5000;
    m.x_val_median = m.x_val_avg = m.all_val_median = m.all_val_avg = 70017.0;
    return m;
}

// Writes the outbox and clears the page-type byte of the insert key's unique
// index; false when that did not work.
bool make_damaged_outbox(const std::string& path) {
    {
        measurement_outbox outbox(path);
        for (std::uint32_t n = 1; n <= entries; ++n) {
            measurement m = five_thousand_samples(n);
            if (outbox.add(m) != 0) return false;
        }
    }
    sqlite3* db = nullptr;
    std::int64_t root = 0, page_size = 0;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                               "WHERE type = 'index' AND tbl_name = 'pending_measurements' AND sql IS NULL",
                               -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW) {
            root = sqlite3_column_int64(st, 0);
            page_size = sqlite3_column_int64(st, 1);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    if (root < 2 || page_size <= 0) return false;
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp((root - 1) * page_size);
    file.put('\0');
    return file.good();
}

void open_corrupt_outbox_100x5000(benchmark::State& state) {
    // Each open logs the corrupt file and what was saved of it at error level.
    spdlog::set_level(spdlog::level::critical);
    scratch_dir dir;
    const std::string damaged = dir.path + "/damaged.sqlite";
    if (!make_damaged_outbox(damaged)) {
        state.SkipWithError("the damaged outbox could not be made");
        return;
    }
    const std::string work = dir.path + "/work";
    const std::string path = work + "/outbox.sqlite";
    for (auto _ : state) {
        std::error_code error;
        std::filesystem::remove_all(work, error);
        std::filesystem::create_directory(work, error);
        std::filesystem::copy_file(damaged, path, error);
        if (error) {
            state.SkipWithError("the damaged outbox could not be copied");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        measurement_outbox outbox(path);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (outbox.pending() != entries) {
            state.SkipWithError("not every entry was saved");
            break;
        }
    }
    state.counters["entries"] = static_cast<double>(entries);
    spdlog::set_level(spdlog::level::info);
}
BENCHMARK(open_corrupt_outbox_100x5000)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
