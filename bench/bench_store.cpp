// Storing one 5000-sample measurement, against a private server
// (BENCH=bench_store bench/run_bench_db.sh BUILD_DIR) and an outbox in a
// temporary folder:
//   bare_insert          one autocommit INSERT with a number given by the caller
//   outbox_add           one durable outbox write
//   numbered_insert      the database's transaction: the person's row locked,
//                        the number taken, the row inserted, the count raised
//   write_ahead_store    outbox write, numbered insert, outbox removal: what a run does
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/user_records.h"
#include "bench/five_thousand_samples.h"
#include "bench/scratch_dir.h"
#include "db/db_driver.h"
#include "db/db_statement.h"
#include "db/m_values_codec.h"
#include "db/outbox/measurement_outbox.h"
#include "tests/support/test_db.h"

namespace {

test_db_settings settings;
std::unique_ptr<db_driver> db;
// Each its own: the entries outbox_add leaves would weigh on the store's counts.
std::unique_ptr<measurement_outbox> add_outbox, store_outbox;
std::uint32_t person = 0;

// The INSERT alone, as one statement that commits by itself, with a number
// nobody else uses (the numbered ones count up from 1).
int bare_insert_once(measurement& m, std::int32_t number) {
    const std::vector<unsigned char> blob = encode_m_values(m.values);
    db_statement st(*db, "bench_bare_insert");
    const std::int32_t measuree = static_cast<std::int32_t>(m.measuree_id), part = 1,
                       count = static_cast<std::int32_t>(m.value_count);
    const db_time_text start(m.measuring_start, "%Y-%m-%d %H:%M:%S");
    MYSQL_BIND param[9] = {};
    bind_param_long(param[0], &number);
    bind_param_long(param[1], &measuree);
    bind_param_long(param[2], &measuree);
    bind_param_text(param[3], start.text, start.length);
    bind_param_text(param[4], start.text, start.length);
    bind_param_long(param[5], &count);
    bind_param_blob(param[6], MYSQL_TYPE_MEDIUM_BLOB, blob.data(), blob.size());
    bind_param_double(param[7], &m.all_val_median);
    bind_param_long(param[8], &part);
    return st.run(
        "INSERT INTO vg_measurements(measurement_number, measuree_id, measurer_id, measuring_start, measuring_end, "
        "value_count, m_values, x_val_median, x_val_avg, all_val_median, all_val_avg, measurement_part) VALUES "
        "(?, ?, ?, ?, ?, ?, ?, 0, 0, ?, 0, ?)",
        param, nullptr, false);
}

void bare_insert(benchmark::State& state) {
    // Below zero, and counting down across every run of this benchmark.
    static std::int32_t number = 0;
    measurement m = five_thousand_samples(person);
    for (auto _ : state)
        if (bare_insert_once(m, --number) != 0) state.SkipWithError("insert failed");
}
BENCHMARK(bare_insert)->Unit(benchmark::kMillisecond)->UseRealTime();

void outbox_add(benchmark::State& state) {
    measurement m = five_thousand_samples(person);
    for (auto _ : state) {
        m.insert_key = {};
        if (add_outbox->add(m) != 0) state.SkipWithError("outbox write failed");
    }
}
BENCHMARK(outbox_add)->Unit(benchmark::kMillisecond)->UseRealTime();

void numbered_insert(benchmark::State& state) {
    measurement m = five_thousand_samples(person);
    for (auto _ : state) {
        m.insert_key = {};
        m.measurement_number = 0;
        if (db->insert_measurement(&m) != 0) state.SkipWithError("insert failed");
    }
}
BENCHMARK(numbered_insert)->Unit(benchmark::kMillisecond)->UseRealTime();

void write_ahead_store(benchmark::State& state) {
    measurement m = five_thousand_samples(person);
    for (auto _ : state) {
        m.insert_key = {};
        m.measurement_number = 0;
        std::int64_t seq = 0;
        if (store_outbox->add(m, &seq) != 0 || db->insert_measurement(&m) != 0 || store_outbox->stored(seq, m) != 0)
            state.SkipWithError("store failed");
    }
}
BENCHMARK(write_ahead_store)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    settings = load_test_db_settings();
    db = std::make_unique<db_driver>(settings.host.c_str(), settings.user.c_str(), settings.password.c_str(),
                                     settings.database.c_str(), settings.port, "", 0);
    if (!db->is_open() || db->run_sql_script("DROP TABLE IF EXISTS vg_users, vg_measurements;" + schema_text()) != 0)
        return 1;
    user_cont u;
    u.username = "bench";
    u.name = "Bench";
    u.lastname = "Patient";
    u.date_of_birth.tm_year = 80;
    u.date_of_birth.tm_mday = 1;
    if (db->insert_user(&u, "Bench-Pass1") != 0) return 1;
    person = 1;

    const scratch_dir scratch;
    if (scratch.path.empty()) return 1;
    add_outbox = std::make_unique<measurement_outbox>(scratch.path + "/add.sqlite");
    store_outbox = std::make_unique<measurement_outbox>(scratch.path + "/store.sqlite");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    add_outbox.reset();
    store_outbox.reset();
    return 0;
}
