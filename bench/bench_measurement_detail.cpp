// Opening a stored measurement from the list, against a private server
// (run through bench/run_bench_db.sh with BENCH=bench_measurement_detail):
// the queries, the names, the display strings and the rebuild of the detail
// screen with its plot, for a 5000-sample single measurement and for a
// continuous one of 20 parts.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <mysql.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/measurement_header.h"
#include "app/records/user_records.h"
#include "app/records/user_workspace.h"
#include "app/workspace/app_workspace.h"
#include "db/db_driver.h"
#include "gui/screens.h"
#include "gui/widgets/screen_manager.h"
#include "tests/support/test_db.h"

namespace {

constexpr std::size_t sample_count = 5000;
constexpr std::uint32_t continuous_parts = 20;
// The single measurement and the continuous one are stored under these two numbers.
constexpr std::uint32_t single_number = 1, continuous_number = 2;

// Owned here; prepare gives the workspace a raw pointer to it, and main clears that pointer before
// resetting this.
std::unique_ptr<screen_manager> screens;

// Builds one stored part with 5000 values near 70000; calc_measuring_results fills its results
// from those values before it is inserted.
measurement make_part(std::uint32_t number, std::uint32_t part, std::uint32_t measuree, std::uint32_t measurer) {
    measurement m;
    m.measurement_number = number;
    m.measurement_part = part;
    m.measuree_id = measuree;
    m.measurer_id = measurer;
    m.measuring_length = 62500000;
    m.value_length = 8;
    m.values.resize(sample_count);
    for (std::size_t i = 0; i < sample_count; ++i) m.values[i] = 70000.0 + std::sin(static_cast<double>(i));
    m.value_count = sample_count;
    measurement::calc_measuring_results(&m);
    return m;
}

// Inserts the user, then reads the row back to learn the id the server assigned. The card serial
// is four copies of card_byte, which log_in matches later. Returns false on either failure, and id
// is then left unchanged.
bool add_person(db_driver& db, const char* username, std::uint8_t role, unsigned char card_byte, unsigned long& id) {
    user_cont u;
    u.username = username;
    u.name = "Name";
    u.lastname = "Lastname";
    u.role = role;
    u.date_of_birth.tm_year = 80;
    u.date_of_birth.tm_mday = 1;
    std::memset(u.rfid_serial, card_byte, 4);
    u.rfid_ser_len = 4;
    if (db.insert_user(&u, "Bench-Pass1") != 0) return false;
    user_cont stored;
    if (db.query_user_data(&stored, username, nullptr, 0) != 0) return false;
    id = stored.id;
    return true;
}

// Logs in with the four-byte card the same way add_person stored it.
bool log_in(app_workspace& ws, unsigned char card_byte, bool as_subuser) {
    rfid_reader::rfid_tag tag;
    std::memset(tag.serial, card_byte, 4);
    tag.serial_len = 4;
    return ws.log_in_user_rfid(&tag, as_subuser) == 0;
}

// The list index of measurement `number` in the measured person's headers.
int index_of(app_workspace& ws, std::uint32_t number) {
    // A linear search; it returns -1 when no header has the number.
    const auto& headers = ws.get_userspace()->get_user_measur_headers();
    for (std::size_t i = 0; i < headers.size(); ++i)
        if (headers[i]->measurement_number == number) return static_cast<int>(i);
    return -1;
}

void open_measurement(benchmark::State& state, std::uint32_t number) {
    app_workspace& ws = *app_workspace::get_instance();
    const int index = index_of(ws, number);
    for (auto _ : state) {
        // Each iteration sets the index and opens the detail again, so every pass pays for the
        // queries, the names, the strings and the screen rebuild.
        ws.picked_measurement = index;
        open_measuring_detail();
        benchmark::DoNotOptimize(ws.get_userspace()->get_picked_hx_measuring());
    }
    // After the loop, a picked measurement with another number marks the benchmark as failed
    // instead of reporting a time.
    if (ws.get_userspace()->get_picked_hx_measuring()->measurement_number != number)
        state.SkipWithError("the measurement did not open");
}

void open_single_5000_samples(benchmark::State& state) { open_measurement(state, single_number); }
BENCHMARK(open_single_5000_samples)->Unit(benchmark::kMillisecond);

void open_continuous_20_parts(benchmark::State& state) { open_measurement(state, continuous_number); }
BENCHMARK(open_continuous_20_parts)->Unit(benchmark::kMillisecond);

bool prepare() {
    // The order is: open the driver, drop and recreate the tables, insert the two people and the
    // 21 parts, create the GUI context and screens, then log in.
    const test_db_settings settings = load_test_db_settings();
    app_workspace& ws = *app_workspace::get_instance();
    ws.db = std::make_unique<db_driver>(settings.host.c_str(), settings.user.c_str(), settings.password.c_str(),
                                        settings.database.c_str(), settings.port, "", 0);
    if (!ws.db->is_open()) return false;
    // A separate client connection drops the tables before the driver runs the schema script.
    MYSQL* raw = mysql_init(nullptr);
    const bool connected =
        mysql_real_connect(raw, settings.host.c_str(), settings.user.c_str(), settings.password.c_str(),
                           settings.database.c_str(), settings.port, nullptr, 0) != nullptr;
    // When the connection fails, the query is not tried, and dropped is false.
    const bool dropped = connected && mysql_query(raw, "DROP TABLE IF EXISTS vg_users, vg_measurements") == 0;
    mysql_close(raw);
    if (!dropped || ws.db->run_sql_script(schema_text()) != 0) return false;

    unsigned long nurse = 0, patient = 0;
    if (!add_person(*ws.db, "nurse", 1, 0x1A, nurse) || !add_person(*ws.db, "patient1", 0, 0x2A, patient)) return false;
    const auto measuree = static_cast<std::uint32_t>(patient), measurer = static_cast<std::uint32_t>(nurse);
    measurement single = make_part(single_number, 1, measuree, measurer);
    if (ws.db->insert_measurement(&single) != 0) return false;
    // All 20 parts share continuous_number and differ only in measurement_part.
    for (std::uint32_t part = 1; part <= continuous_parts; ++part) {
        measurement m = make_part(continuous_number, part, measuree, measurer);
        if (ws.db->insert_measurement(&m) != 0) return false;
    }

    // The ImGui context is created before the screen manager and is destroyed last in main.
    ImGui::CreateContext();
    screens = make_screen_manager();
    ws.set_scr_mgr(screens.get());
    // The nurse logs in first and the patient second as a subuser; index_of then searches the
    // patient's measurement headers.
    return log_in(ws, 0x1A, false) && log_in(ws, 0x2A, true);
}

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::warn);
    // Benchmark flags are parsed first, so a failed prepare exits with 1 before any benchmark
    // runs.
    benchmark::Initialize(&argc, argv);
    if (!prepare()) {
        spdlog::error("bench_measurement_detail.cpp - Cannot prepare the benchmark database.");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    app_workspace& ws = *app_workspace::get_instance();
    // Teardown runs in reverse of prepare: log off, clear the workspace's pointer to the screens,
    // destroy them, close the database, and destroy the ImGui context last.
    ws.logoff_user();
    ws.set_scr_mgr(nullptr);
    screens.reset();
    ws.db.reset();
    ImGui::DestroyContext();
    return 0;
}
