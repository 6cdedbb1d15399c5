// Emptying the outbox once the database takes measurements again: 100
// measurements of 5000 samples wait, and the retry stores them, through its
// own connection, into a private server (run through bench/run_bench_db.sh
// with BENCH=bench_outbox_drain):
//  - the retry started with the server up: its first look comes after one
//    interval (1 s), then the batch;
//  - the server back after a long outage: inserts refused (a trigger) until
//    the retry has backed off to its longest interval (8 s), then taken; the
//    time from the first insert the server would take to an empty outbox;
//  - the batch itself, from the first entry stored to an empty outbox.
//   bench_outbox_drain [ROUNDS]   (default 2 of each)
#include <mysql.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/user_records.h"
#include "app/workspace/app_workspace.h"
#include "db/db_driver.h"
#include "db/outbox/measurement_outbox.h"
#include "measuring/operations/outbox_retry.h"
#include "tests/support/test_db.h"

namespace {

using steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int waiting = 100;
constexpr int samples = 5000;

app_workspace* ws = nullptr;
MYSQL* raw = nullptr;

bool sql(const std::string& text) {
    if (mysql_real_query(raw, text.data(), text.size()) == 0) return true;
    std::fprintf(stderr, "bench_outbox_drain - %s: %s\n", text.c_str(), mysql_error(raw));
    return false;
}

bool prepare() {
    const test_db_settings s = load_test_db_settings();
    ws->config->db = station_db_conf(s);
    ws->db = std::make_unique<db_driver>(&ws->config->db);
    raw = mysql_init(nullptr);
    if (!ws->db->is_open() || !mysql_real_connect(raw, s.host.c_str(), s.user.c_str(), s.password.c_str(),
                                                  s.database.c_str(), s.port, nullptr, 0))
        return false;
    if (!sql("DROP TABLE IF EXISTS vg_users, vg_measurements") || ws->db->run_sql_script(schema_text()) != 0)
        return false;
    user_cont u;
    u.username = "bench";
    u.name = "Bench";
    u.lastname = "Patient";
    u.date_of_birth.tm_year = 80;
    u.date_of_birth.tm_mday = 1;
    return ws->db->insert_user(&u, "Bench-Pass1") == 0;
}

// 100 measurements of 5000 samples for the bench user, numbered 1..100.
bool fill_outbox() {
    if (!sql("DELETE FROM vg_measurements") || !sql("UPDATE vg_users SET measure_count = 0")) return false;
    std::vector<double> grams(samples);
    for (int i = 0; i < samples; ++i) grams[static_cast<std::size_t>(i)] = 70000.0 + (i % 17);
    tm when{};
    when.tm_year = 126;
    when.tm_mday = 1;
    for (int n = 1; n <= waiting; ++n) {
        measurement m;
        measurement::init_measuring(&m, nullptr, grams, &when, &when, 62500000);
        m.measuree_id = 1;
        m.measurer_id = 1;
        m.measurement_number = static_cast<std::uint32_t>(n);
        if (ws->outbox->add(m) != 0) return false;
    }
    return ws->outbox->pending() == waiting;
}

double ms_since(steady::time_point from) {
    return std::chrono::duration<double, std::milli>(steady::now() - from).count();
}

std::vector<double> drains;  // from the first entry stored to the last, every round

// Milliseconds from `from` until the outbox is empty; -1 after a minute.
double until_empty(steady::time_point from) {
    const auto deadline = from + std::chrono::minutes(1);
    steady::time_point first_stored{};
    while (ws->outbox->pending() > 0) {
        if (steady::now() > deadline) return -1;
        if (first_stored == steady::time_point{} && ws->outbox->pending() < waiting) first_stored = steady::now();
        std::this_thread::sleep_for(milliseconds(1));
    }
    if (first_stored != steady::time_point{}) drains.push_back(ms_since(first_stored));
    return ms_since(from);
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-46s n=%zu  min %.0f  median %.0f  max %.0f ms  (%d measurements of %d samples)\n", what, ms.size(),
                ms.front(), ms[ms.size() / 2], ms.back(), waiting, samples);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    spdlog::set_level(spdlog::level::err);
    ws = app_workspace::get_instance().get();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "bench_outbox_drain";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ws->outbox = std::make_unique<measurement_outbox>((folder / "outbox.sqlite").string());
    if (!prepare()) {
        std::fprintf(stderr, "bench_outbox_drain - cannot prepare the benchmark database\n");
        return 1;
    }

    std::vector<double> fresh, after_outage;
    for (int r = 0; r < rounds; ++r) {
        if (!fill_outbox()) return 1;
        const auto started = steady::now();
        {
            outbox_retry retry(outbox_context(*ws));
            fresh.push_back(until_empty(started));
        }

        if (!fill_outbox()) return 1;
        if (!sql("CREATE TRIGGER refuse BEFORE INSERT ON vg_measurements FOR EACH ROW SIGNAL SQLSTATE '45000'"))
            return 1;
        outbox_retry retry(outbox_context(*ws));
        std::this_thread::sleep_for(std::chrono::seconds(20));  // 1 + 2 + 4 + 8 s: backed off fully
        if (!sql("DROP TRIGGER refuse")) return 1;
        after_outage.push_back(until_empty(steady::now()));
    }
    report("retry started, server up", fresh);
    report("server back after a long outage", after_outage);
    report("the batch itself (first entry stored to empty)", drains);
    std::printf("rows stored: %s\n", ws->outbox->pending() == 0 ? "all" : "NOT ALL");

    ws->outbox.reset();
    ws->db.reset();
    mysql_close(raw);
    std::filesystem::remove_all(folder);
    return 0;
}
