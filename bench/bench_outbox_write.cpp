// The outbox on its real file (WAL, synchronous=FULL): one add of a
// 5000-sample measurement, and one add, oldest and remove in a row as a
// refused insert and its later retry do. Runs in a temporary directory of the
// file system that holds /tmp (set TMPDIR to measure another).
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <time.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "bench/scratch_dir.h"
#include "db/outbox/measurement_outbox.h"

namespace {

measurement five_thousand_samples() {
    measurement m;
    m.measurement_number = 1;
    m.measuree_id = 7;
    m.measurer_id = 2;
    m.measuring_length = 62'500'000;
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &m.measuring_start);
    m.measuring_end = m.measuring_start;
    m.value_length = 8;
    for (int i = 0; i < 5000; ++i) m.values.push_back(70000.0 + (i % 97) * 0.37);
    m.value_count = 5000;
    m.x_val_median = m.x_val_avg = m.all_val_median = m.all_val_avg = 70017.0;
    return m;
}

// Every add is a new entry: the record's key is cleared so the outbox draws one.
void add_5000_samples(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    scratch_dir dir;
    measurement_outbox outbox(dir.path + "/outbox.sqlite");
    measurement m = five_thousand_samples();
    for (auto _ : state) {
        m.insert_key = {};
        ++m.measurement_number;
        if (outbox.add(m) != 0) {
            state.SkipWithError("the measurement was not queued");
            break;
        }
    }
    state.counters["queued"] = static_cast<double>(outbox.pending());
}
BENCHMARK(add_5000_samples)->Unit(benchmark::kMillisecond)->UseRealTime();

void add_oldest_remove_5000_samples(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    scratch_dir dir;
    measurement_outbox outbox(dir.path + "/outbox.sqlite");
    measurement m = five_thousand_samples();
    for (auto _ : state) {
        m.insert_key = {};
        if (outbox.add(m) != 0) {
            state.SkipWithError("the measurement was not queued");
            break;
        }
        const auto entry = outbox.oldest();
        if (!entry || entry->record.values.size() != 5000 || outbox.remove(entry->seq) != 0) {
            state.SkipWithError("the entry did not come back");
            break;
        }
    }
}
BENCHMARK(add_oldest_remove_5000_samples)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
