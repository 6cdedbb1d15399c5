// Database benchmarks against a private server (bench/run_bench_db.sh starts one).
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/user_records.h"
#include "bench/bench_db_malloc_peak.h"
#include "db/db_driver.h"
#include "db/password_hash.h"
#include "tests/support/test_db.h"

namespace {

// Samples per stored measurement. At value_length 8 this is a 5000 × 8 = 40000-byte blob, the
// divisor of peak_per_blob.
constexpr std::size_t sample_count = 5000;
// The measuree whose list holds 1000 small measurements for the header benchmark.
constexpr unsigned long header_user = 2;
// A person weighed continuously: each weighing's weight is the median of all its parts' samples.
constexpr unsigned long continuous_user = 3;
// prepare stores 10 × 6 = 60 rows for continuous_user, yet the benchmark expects a header list of
// 10 entries, one per weighing.
constexpr std::uint32_t continuous_weighings = 10, parts_per_weighing = 6;

test_db_settings settings;
std::unique_ptr<db_driver> db;
MYSQL* raw = nullptr;
// The id of the 5000-sample row that prepare stores first, read back by the query benchmarks.
unsigned long stored_id = 0;

// Builds a measurement of sample_count values around 70000, measured by user 1, and computes its
// results as a finished run would.
measurement make_measurement(std::uint32_t number, std::uint32_t measuree) {
    measurement m;
    m.measurement_number = number;
    m.measuree_id = measuree;
    m.measurer_id = 1;
    m.measuring_length = 5000000;
    m.value_length = 8;
    m.values.resize(sample_count);
    // sin(i) keeps every value between 69999 and 70001 while the samples still differ.
    for (std::size_t i = 0; i < sample_count; ++i) m.values[i] = 70000.0 + std::sin(static_cast<double>(i));
    m.value_count = sample_count;
    measurement::calc_measuring_results(&m);
    return m;
}

// Reads the highest id of vg_measurements over the raw connection. This is the row just inserted
// as long as nothing else inserts in between.
unsigned long last_insert_id() {
    mysql_query(raw, "SELECT MAX(id) FROM vg_measurements");
    MYSQL_RES* res = mysql_store_result(raw);
    MYSQL_ROW row = mysql_fetch_row(res);
    const unsigned long id = std::stoul(row[0]);
    mysql_free_result(res);
    return id;
}

void insert_measurement(benchmark::State& state) {
    measurement m = make_measurement(0, 1);
    for (auto _ : state) {
        // A new row each time: a record that keeps its key is found stored, not inserted.
        m.insert_key = {};
        m.measurement_number = 0;
        if (db->insert_measurement(&m) != 0) state.SkipWithError("insert failed");
    }
}
BENCHMARK(insert_measurement)->Unit(benchmark::kMillisecond);

void query_measurement(benchmark::State& state) {
    std::size_t peak = 0;
    for (auto _ : state) {
        // The window starts just before the read, and the peak is read after the measurement's
        // scope closes. It therefore covers the moment its samples and the driver's buffers were
        // alive together.
        malloc_peak::reset();
        {
            measurement m;
            if (db->query_measurement(&m, stored_id) != 0) state.SkipWithError("query failed");
            benchmark::DoNotOptimize(m.values.data());
        }
        peak = std::max(peak, malloc_peak::peak_above_reset());
    }
    state.counters["peak_bytes"] = static_cast<double>(peak);
    // A peak of 80000 bytes over a 40000-byte blob gives 2.0.
    state.counters["peak_per_blob"] = static_cast<double>(peak) / (sample_count * 8.0);
}
BENCHMARK(query_measurement)->Unit(benchmark::kMillisecond);

// The floor: the same row's samples alone, through a plain query.
void bare_select_m_values(benchmark::State& state) {
    // A plain text query without a prepared statement. The id is a number, written straight into
    // the SQL.
    const std::string sql = "SELECT m_values FROM vg_measurements WHERE id = " + std::to_string(stored_id);
    std::size_t peak = 0;
    for (auto _ : state) {
        malloc_peak::reset();
        if (mysql_real_query(raw, sql.data(), sql.size()) != 0) state.SkipWithError("select failed");
        // mysql_store_result copies the whole row into client memory, and that copy is what the
        // peak measures.
        MYSQL_RES* res = mysql_store_result(raw);
        MYSQL_ROW row = mysql_fetch_row(res);
        benchmark::DoNotOptimize(row[0]);
        peak = std::max(peak, malloc_peak::peak_above_reset());
        mysql_free_result(res);
    }
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["peak_per_blob"] = static_cast<double>(peak) / (sample_count * 8.0);
}
BENCHMARK(bare_select_m_values)->Unit(benchmark::kMillisecond);

// The floor under the one-statement-per-call rule: prepare, execute, store,
// fetch and close a statement that selects the samples alone.
void bare_prepared_select_m_values(benchmark::State& state) {
    const std::string sql = "SELECT m_values FROM vg_measurements WHERE id = ?";
    // MYSQL_TYPE_LONG binds a 32-bit integer, hence the int32 copy of stored_id.
    std::int32_t id = static_cast<std::int32_t>(stored_id);
    std::size_t peak = 0;
    for (auto _ : state) {
        malloc_peak::reset();
        MYSQL_STMT* stmt = mysql_stmt_init(raw);
        MYSQL_BIND param{}, result{};
        param.buffer_type = MYSQL_TYPE_LONG;
        param.buffer = &id;
        unsigned long length = 0;
        // The result is bound without a buffer, so the first fetch only reports the column's
        // length in `length`. The bytes are then fetched into a vector of exactly that size.
        result.buffer_type = MYSQL_TYPE_MEDIUM_BLOB;
        result.length = &length;
        if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0 || mysql_stmt_bind_param(stmt, &param) != 0 ||
            mysql_stmt_bind_result(stmt, &result) != 0 || mysql_stmt_execute(stmt) != 0 ||
            mysql_stmt_store_result(stmt) != 0)
            state.SkipWithError("select failed");
        mysql_stmt_fetch(stmt);
        std::vector<unsigned char> bytes(length);
        result.buffer = bytes.data();
        result.buffer_length = length;
        mysql_stmt_fetch_column(stmt, &result, 0, 0);
        benchmark::DoNotOptimize(bytes.data());
        peak = std::max(peak, malloc_peak::peak_above_reset());
        // Each iteration prepares and closes its own statement, so the timing includes both.
        mysql_stmt_close(stmt);
    }
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["peak_per_blob"] = static_cast<double>(peak) / (sample_count * 8.0);
}
BENCHMARK(bare_prepared_select_m_values)->Unit(benchmark::kMillisecond);

// Peak heap of a read against blob size: twice the blob plus a constant.
void query_measurement_peak_by_size(benchmark::State& state) {
    // The sample count is 5000, 200000 or 2000000, which gives blobs of 40 KB, 1.6 MB and 16 MB.
    const auto samples = static_cast<std::size_t>(state.range(0));
    // The library calls this once per trial: each stores a weighing of its own
    // number, as a person's numbers are unique.
    static std::uint32_t next_number = 1;
    // Measuree 9 is used only by this benchmark, so its rows do not disturb the header lists.
    measurement big = make_measurement(next_number++, 9);
    big.values.assign(samples, 70000.5);
    big.value_count = static_cast<std::uint32_t>(samples);
    // The insert runs once per trial, outside the timed loop.
    if (db->insert_measurement(&big) != 0) state.SkipWithError("insert failed");
    const unsigned long id = last_insert_id();
    std::size_t peak = 0;
    for (auto _ : state) {
        malloc_peak::reset();
        {
            measurement m;
            if (db->query_measurement(&m, id) != 0) state.SkipWithError("query failed");
        }
        peak = std::max(peak, malloc_peak::peak_above_reset());
    }
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["peak_per_blob"] = static_cast<double>(peak) / (static_cast<double>(samples) * 8.0);
}
BENCHMARK(query_measurement_peak_by_size)->Arg(5000)->Arg(200000)->Arg(2000000)->Unit(benchmark::kMillisecond);

void query_measurement_headers_1000(benchmark::State& state) {
    user_cont user;
    user.id = header_user;
    // header_user's 1000 rows of 10 samples each make the whole list.
    for (auto _ : state)
        if (db->query_measurement_headers(&user) != 0 || user.measurement_headers.size() != 1000)
            state.SkipWithError("headers failed");
}
BENCHMARK(query_measurement_headers_1000)->Unit(benchmark::kMillisecond);

// The list of a person with 10 continuous weighings of 6 parts of 5000 samples,
// as a login or a finished run loads it.
void query_measurement_headers_continuous(benchmark::State& state) {
    user_cont user;
    user.id = continuous_user;
    for (auto _ : state)
        if (db->query_measurement_headers(&user) != 0 || user.measurement_headers.size() != continuous_weighings)
            state.SkipWithError("headers failed");
}
BENCHMARK(query_measurement_headers_continuous)->Unit(benchmark::kMillisecond);

void argon2id_verify(benchmark::State& state) {
    std::string stored;
    hash_password("correct horse battery staple", stored);
    // The hash is made once, outside the loop, so only verification of the right password is
    // timed.
    for (auto _ : state) benchmark::DoNotOptimize(verify_password("correct horse battery staple", stored.c_str()));
}
BENCHMARK(argon2id_verify)->Unit(benchmark::kMillisecond);

// Connects the driver and a raw client connection with the same settings and recreates the schema.
// It then stores the 5000-sample row, 1000 short rows for header_user and 60 part rows for
// continuous_user. Any failure returns false.
bool prepare() {
    settings = load_test_db_settings();
    db = std::make_unique<db_driver>(settings.host.c_str(), settings.user.c_str(), settings.password.c_str(),
                                     settings.database.c_str(), settings.port, "", 0);
    raw = mysql_init(nullptr);
    if (!db->is_open() ||
        !mysql_real_connect(raw, settings.host.c_str(), settings.user.c_str(), settings.password.c_str(),
                            settings.database.c_str(), settings.port, nullptr, 0))
        return false;
    // Dropping both tables first means every run starts from the schema script on empty tables.
    mysql_query(raw, "DROP TABLE IF EXISTS vg_users, vg_measurements");
    if (db->run_sql_script(schema_text()) != 0) return false;
    measurement m = make_measurement(1, 1);
    if (db->insert_measurement(&m) != 0) return false;
    stored_id = last_insert_id();
    for (std::uint32_t n = 1; n <= 1000; ++n) {
        measurement h = make_measurement(n, header_user);
        // Only ten samples are stored, to keep the header rows small.
        h.values.resize(10);
        if (db->insert_measurement(&h) != 0) return false;
    }
    for (std::uint32_t n = 1; n <= continuous_weighings; ++n)
        for (std::uint32_t part = 1; part <= parts_per_weighing; ++part) {
            measurement p = make_measurement(n, continuous_user);
            // All six parts share weighing number n and differ only in their part number, 1 to 6.
            p.measurement_part = part;
            if (db->insert_measurement(&p) != 0) return false;
        }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    // Benchmark flags are parsed before the database is touched. If prepare fails, the program
    // exits with status 1 and runs no benchmark.
    benchmark::Initialize(&argc, argv);
    if (!prepare()) {
        spdlog::error("bench_db.cpp - Cannot prepare the benchmark database.");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The driver is closed before the raw connection.
    db.reset();
    mysql_close(raw);
    return 0;
}
