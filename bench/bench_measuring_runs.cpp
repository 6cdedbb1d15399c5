// Measuring runs on the simulated chip, started through the workspace as the
// station starts them, storing into a private database server (run through
// bench/run_bench_db.sh with BENCH=bench_measuring_runs):
//  - the watchdog's processor time per second of sampling: its own thread's
//    processor clock, and the process's time with and without it;
//  - conversions lost where one part of a continuous run ends and the next
//    begins, with every insert held up 300 ms by a trigger; each conversion
//    carries its sequence number as its value, so the stored parts show every
//    conversion missing between them. Conversions the chip missed while the
//    scale was watching (the machine stalled the reader) are not the run's.
//    For contrast, parts collected by a fresh sampling call each;
//  - time from a stop, as the stop key makes it, to the end of a run by count,
//    by time and continuous, split at the return of the sampling call.
//   bench_measuring_runs [ROUNDS] [--stops=N] [--only=watchdog|boundaries|stops]
//   (ROUNDS of 5 s with and 5 s without the watchdog per rate, default 3;
//   N stops of each kind of run, default 5)
#include <dirent.h>
#include <mysql.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/records/measurement.h"
#include "app/records/user_records.h"
#include "app/workspace/app_workspace.h"
#include "app/workspace/screen_changes.h"
#include "db/db_driver.h"
#include "db/m_values_codec.h"
#include "measuring/operations/measuring_runs.h"
#include "measuring/operations/run_context.h"
#include "measuring/operations/sampler.h"
#include "measuring/scale/custom_hx711.h"
#include "sim/hx711/sim_hx711_registry.h"
#include "tests/support/test_db.h"

namespace {

using steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The watch state value that pause_monitor treats as paused when it compares it with
// get_watch_state().
constexpr std::uint8_t paused_state = 2;
const unsigned char bench_card[4] = {0xB0, 0x0C, 0x11, 0x22};

// Shared by every bench: the workspace singleton set in main, and a second raw connection used
// only by sql() and sql_number() for statements the driver does not offer.
app_workspace* ws = nullptr;
MYSQL* raw = nullptr;

// Positive when b comes after a, in fractional milliseconds.
double ms_between(steady::time_point a, steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Wall-clock nanoseconds since the epoch; stop_one subtracts it from measuring_end_time, treating
// both as nanoseconds.
std::int64_t wall_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Returns -1 when the clock cannot be read, for example once the thread behind a per-thread clock
// has ended; otherwise seconds, so 2 s and 500000000 ns give 2.5.
double cpu_seconds(clockid_t id) {
    timespec t{};
    if (clock_gettime(id, &t) != 0) return -1.0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The processor clock of another thread of this process, by its kernel id.
clockid_t thread_cpu_clock(pid_t tid) {
    // The clock id is the thread id inverted and shifted left three bits, with these flag bits
    // ORed in; tid 1234 gives (~1234 << 3) | 6.
    constexpr clockid_t per_thread_sched = 6;  // the kernel's CPUCLOCK_PERTHREAD_MASK | CPUCLOCK_SCHED
    return static_cast<clockid_t>(~static_cast<unsigned>(tid) << 3) | per_thread_sched;
}

// The kernel thread id, the same number that appears under /proc/self/task, which is what the
// thread lists are compared against.
pid_t current_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Signal 0 sends nothing; tgkill only reports whether the thread still exists in this process.
bool thread_alive(pid_t tid) { return syscall(SYS_tgkill, getpid(), tid, 0) == 0; }

// Reads one entry per thread from /proc/self/task, skipping the "." and ".." entries; the set is
// empty if the directory cannot be opened, and the unique_ptr closes it on every return path.
std::set<pid_t> process_threads() {
    std::set<pid_t> out;
    std::unique_ptr<DIR, int (*)(DIR*)> tasks(opendir("/proc/self/task"), closedir);
    if (!tasks) return out;
    while (const dirent* e = readdir(tasks.get()))
        if (e->d_name[0] != '.') out.insert(static_cast<pid_t>(std::atoi(e->d_name)));
    return out;
}

// The threads started since `known` was taken, in ascending id order because process_threads
// returns an ordered set.
std::vector<pid_t> threads_besides(const std::set<pid_t>& known) {
    std::vector<pid_t> out;
    for (const pid_t t : process_threads())
        if (!known.count(t)) out.push_back(t);
    return out;
}

// Sends the statement with its explicit length; on failure it prints the statement and the
// server's error to stderr and returns false.
bool sql(const std::string& statement) {
    if (mysql_real_query(raw, statement.data(), statement.size()) == 0) return true;
    std::fprintf(stderr, "bench_measuring_runs.cpp - %s: %s\n", statement.c_str(), mysql_error(raw));
    return false;
}

// Reads only the first column of the first row: -1 if the query fails, 0 if there is no row or the
// value is NULL.
long long sql_number(const std::string& statement) {
    if (!sql(statement)) return -1;
    MYSQL_RES* res = mysql_store_result(raw);
    MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
    const long long n = row && row[0] ? std::atoll(row[0]) : 0;
    if (res) mysql_free_result(res);
    return n;
}

struct spread {
    double median = 0, min = 0, max = 0;
};
// Takes the vector by value so it sorts a copy; for an even count the median is the upper middle
// value, so {1,2,3,4} gives 3. An empty input gives all zeros.
spread spread_of(std::vector<double> v) {
    spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.min = v.front();
    s.max = v.back();
    return s;
}

// A fresh simulated chip under a fresh controller: grams = raw counts
// (offset 0, reference unit 1), past the settling time.
std::shared_ptr<sim_hx711> fresh_scale(int rate, double load_grams, double noise_counts) {
    main_config& conf = *ws->config;
    conf.gpiochip = "sim";
    conf.data_pin = 25;
    conf.clock_pin = 18;
    conf.rate = rate;
    conf.ref_unit = 1;
    conf.offset = 0;
    conf.sim.zero_counts = 0;
    conf.sim.counts_per_gram = 1.0;
    conf.sim.noise_counts = noise_counts;
    conf.sim.seed = 7;
    conf.sim.load_grams = load_grams;
    // The old controller is dropped first so that init_hx711_controller builds a new one from the
    // settings above.
    ws->hx711_controller.reset();
    // A null result tells every caller to print "no scale" and skip its bench.
    if (ws->init_hx711_controller() != 0) return nullptr;
    // The wait before returning is 600 ms at 10 conversions per second and 200 ms otherwise.
    std::this_thread::sleep_for(milliseconds(rate == 10 ? 600 : 200));
    return active_sim_hx711();
}

bool prepare() {
    const test_db_settings s = load_test_db_settings();
    // The driver's connection does the schema, the user and the measurement inserts; the raw
    // connection opened below is kept for the benches' own SQL.
    ws->db = std::make_unique<db_driver>(s.host.c_str(), s.user.c_str(), s.password.c_str(), s.database.c_str(), s.port,
                                         "", 0);
    raw = mysql_init(nullptr);
    if (!ws->db->is_open() || !mysql_real_connect(raw, s.host.c_str(), s.user.c_str(), s.password.c_str(),
                                                  s.database.c_str(), s.port, nullptr, 0))
        return false;
    // Both tables are dropped and rebuilt from the schema script, so each start of the bench
    // begins with an empty database.
    if (!sql("DROP TABLE IF EXISTS vg_users, vg_measurements") || ws->db->run_sql_script(schema_text()) != 0)
        return false;
    user_cont u;
    u.username = "bench";
    u.name = "Bench";
    u.lastname = "Runner";
    u.role = 1;
    u.date_of_birth.tm_year = 80;
    u.date_of_birth.tm_mday = 1;
    // The same card serial is stored on the user here and presented at login below, so the card
    // login finds this user.
    std::memcpy(u.rfid_serial, bench_card, sizeof bench_card);
    u.rfid_ser_len = sizeof bench_card;
    if (ws->db->insert_user(&u, "Bench-Pass1") != 0) return false;
    rfid_reader::rfid_tag card;
    std::memcpy(card.serial, bench_card, sizeof bench_card);
    card.serial_len = sizeof bench_card;
    // Succeeds only if the card login returns 0 and the workspace then has a user, which the
    // measuring runs need.
    return ws->log_in_user_rfid(&card, false) == 0 && ws->has_user();
}

// ---------------------------------------------------------------- watchdog

// One sampling call by time, `seconds` long, on its own thread: with the
// watchdog (the run's sampler) the watchdog's thread is found and its
// processor clock followed until it ends. Returns the process's processor
// seconds spent meanwhile, without this (the polling) thread's.
struct sampling_cost {
    double process_cpu_s = 0;
    double watchdog_cpu_s = -1;
    double wall_s = 0;
};
sampling_cost timed_sampling(int seconds, bool watched) {
    sampling_cost c;
    // Taken before the sampling thread starts, so every thread that appears later belongs to this
    // call.
    const std::set<pid_t> before = process_threads();
    std::atomic<pid_t> sampler_tid{0};
    std::atomic<bool> done{false};
    // Baselines for the polling thread's own processor time and the whole process's, subtracted at
    // the end.
    const double own0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    const double cpu0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto t0 = steady::now();
    std::thread sampler([&] {
        // Published first, so the poller can tell the sampling thread apart from the watchdog it
        // starts.
        sampler_tid = current_tid();
        // The watched path goes through a run context as a timing test; the unwatched path calls
        // the controller directly for the same span.
        if (watched)
            hx711_values_timeout(run_context(*ws, operation_kind::timing_test), seconds);
        else
            ws->hx711_controller->getValues(std::chrono::nanoseconds(std::chrono::seconds(seconds)), nullptr);
        done = true;
    });
    if (watched) {
        pid_t watchdog = 0;
        while (!done) {
            // The search waits until sampler_tid is known and stops once a watchdog is found; if
            // several new threads appear, the one with the highest id is taken.
            if (watchdog == 0 && sampler_tid != 0) {
                for (const pid_t t : threads_besides(before))
                    if (t != sampler_tid) watchdog = t;
            }
            if (watchdog != 0) {
                const double s = cpu_seconds(thread_cpu_clock(watchdog));
                // The clock is cumulative, so the last successful read before the watchdog ends is
                // kept; once it ends the read returns -1 and the value stays.
                if (s >= 0) c.watchdog_cpu_s = s;
            }
            // With a 2 ms poll, up to about 2 ms of the watchdog's final processor time can go
            // unread.
            std::this_thread::sleep_for(milliseconds(2));
        }
    }
    sampler.join();
    c.wall_s = std::chrono::duration<double>(steady::now() - t0).count();
    // Process time minus the polling thread's own: a process delta of 0.50 s with 0.02 s of
    // polling gives 0.48 s.
    c.process_cpu_s = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - own0);
    return c;
}

void bench_watchdog(int rounds) {
    constexpr int seconds = 5;
    // Each rate gets its own fresh chip with a 70000 g load and 50 counts of noise.
    for (const int rate : {80, 10}) {
        if (!fresh_scale(rate, 70000.0, 50.0)) {
            std::printf("watchdog cpu     %2d/s  no scale\n", rate);
            continue;
        }
        std::vector<double> own, with, without;
        for (int r = 0; r < rounds; ++r) {
            // Each round runs the watched call first, then the unwatched one, so both see the same
            // chip and rate.
            const sampling_cost w = timed_sampling(seconds, true);
            const sampling_cost p = timed_sampling(seconds, false);
            // Converted to milliseconds of processor time per wall second: 0.015 s over a 5.0 s
            // call gives 3 ms/s.
            own.push_back(1e3 * w.watchdog_cpu_s / w.wall_s);
            with.push_back(1e3 * w.process_cpu_s / w.wall_s);
            without.push_back(1e3 * p.process_cpu_s / p.wall_s);
        }
        std::vector<double> difference;
        // The difference is paired round by round, so its median need not equal the median with
        // the watchdog minus the median without it.
        for (std::size_t i = 0; i < with.size(); ++i) difference.push_back(with[i] - without[i]);
        const spread o = spread_of(own), d = spread_of(difference), a = spread_of(with), b = spread_of(without);
        std::printf(
            "watchdog cpu     %2d/s  %d x %d s: watchdog thread %.3f ms/s (min %.3f, max %.3f); process with "
            "watchdog %.3f ms/s, without %.3f ms/s, difference %.3f ms/s (min %.3f, max %.3f)\n",
            rate, rounds, seconds, o.median, o.min, o.max, a.median, b.median, d.median, d.min, d.max);
    }
}

// ---------------------------------------------------------------- part boundaries

// When the scale was paused, followed from outside every millisecond.
class pause_monitor {
public:
    // The thread starts in the constructor; it is declared last among the members, so running,
    // mutex and spans already exist when run() begins.
    pause_monitor() : thread([this] { run(); }) {}
    // Stops the loop and joins before the members go, so no span can be added to a destroyed
    // vector.
    ~pause_monitor() {
        running = false;
        thread.join();
    }
    // Linear scan of the closed spans, with both ends inclusive; a pause still open is recorded
    // only once run() ends.
    bool paused_at(steady::time_point t) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& p : spans)
            if (t >= p.first && t <= p.second) return true;
        return false;
    }

private:
    void run() {
        bool paused = false;
        steady::time_point from;
        while (running) {
            const bool now_paused = ws->hx711_controller->get_watch_state() == paused_state;
            const auto now = steady::now();
            // The span starts 1 ms before the pause was first seen, to cover the poll interval in
            // which it may have begun.
            if (now_paused && !paused) from = now - milliseconds(1);
            if (!now_paused && paused) {
                std::lock_guard<std::mutex> lock(mutex);
                spans.emplace_back(from, now);
            }
            paused = now_paused;
            std::this_thread::sleep_for(milliseconds(1));
        }
        // A pause still open when the monitor stops is closed at that instant.
        if (paused) {
            std::lock_guard<std::mutex> lock(mutex);
            spans.emplace_back(from, steady::now());
        }
    }

    std::atomic<bool> running{true};
    std::mutex mutex;
    std::vector<std::pair<steady::time_point, steady::time_point>> spans;
    std::thread thread;
};

// The instant each conversion's value was made, by sequence number.
class sequence_source {
public:
    void install(sim_hx711& sim) {
        // Each conversion's value becomes its own sequence number, and the time it was made is
        // recorded under that number.
        sim.set_value_source([this](std::uint64_t seq) {
            std::lock_guard<std::mutex> lock(mutex);
            // The vector grows to fit the highest sequence seen; any numbers skipped in between
            // hold a default time point.
            if (made.size() <= seq) made.resize(seq + 1);
            made[seq] = steady::now();
            return static_cast<std::int32_t>(seq);
        });
    }
    steady::time_point made_at(std::uint64_t seq) {
        std::lock_guard<std::mutex> lock(mutex);
        // Unknown sequence numbers give a default time point.
        return seq < made.size() ? made[seq] : steady::time_point{};
    }

private:
    std::mutex mutex;
    std::vector<steady::time_point> made;
};

struct series_check {
    std::uint64_t inner_gaps = 0;  // conversions missing inside the parts
    // Counts each value not above the one before it in the same part.
    std::uint64_t out_of_order = 0;
    // Counts values more than 1e-6 away from a whole number.
    std::uint64_t not_a_sequence = 0;
};

// The sequence numbers of each part, in order.
std::vector<std::vector<std::int64_t>> parts_as_sequences(const std::vector<std::vector<double>>& parts,
                                                          series_check& check) {
    std::vector<std::vector<std::int64_t>> out;
    for (const auto& grams : parts) {
        std::vector<std::int64_t> seq;
        for (const double g : grams) {
            // Each value is rounded back to the sequence number it carries.
            const auto n = static_cast<std::int64_t>(std::llround(g));
            if (std::fabs(g - static_cast<double>(n)) > 1e-6) ++check.not_a_sequence;
            if (!seq.empty()) {
                if (n <= seq.back())
                    ++check.out_of_order;
                else
                    check.inner_gaps += static_cast<std::uint64_t>(n - seq.back() - 1);
            }
            seq.push_back(n);
        }
        out.push_back(std::move(seq));
    }
    return out;
}

struct boundary_loss {
    // Only adjacent pairs in which both parts hold values are counted.
    int boundaries = 0;
    std::uint64_t gap = 0;          // conversions between the parts in none of them
    std::uint64_t host_stalls = 0;  // of those, missed by the chip while the scale watched
    // The largest loss at a single boundary, after host stalls are taken out.
    std::uint64_t max_lost = 0;
    std::vector<std::string> lines;
};

boundary_loss losses_between(const std::vector<std::vector<std::int64_t>>& parts, sequence_source& source,
                             const std::vector<steady::time_point>& missed, pause_monitor& monitor,
                             steady::duration period) {
    boundary_loss b;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        // A boundary next to an empty part has no last or first number and is skipped.
        if (parts[i].empty() || parts[i + 1].empty()) continue;
        const std::int64_t last = parts[i].back(), first = parts[i + 1].front();
        ++b.boundaries;
        // Numbers between the last of one part and the first of the next: last 639 and first 645
        // give 5; a first not above the last gives 0.
        const std::uint64_t gap = first > last ? static_cast<std::uint64_t>(first - last - 1) : 0;
        // The chip's missed conversions that completed between the two.
        const auto from = source.made_at(static_cast<std::uint64_t>(last)) - period / 2;
        // Both ends are moved back half a conversion period, and a missed time counts only if it
        // lies strictly inside the resulting window.
        const auto to = source.made_at(static_cast<std::uint64_t>(first)) - period / 2;
        std::uint64_t missed_watching = 0, missed_paused = 0;
        for (const auto c : missed) {
            if (c <= from || c >= to) continue;
            // Conversions missed while paused are reported, but they do not reduce the gap.
            if (monitor.paused_at(c))
                ++missed_paused;
            else
                ++missed_watching;
        }
        // Capped at the gap so the subtraction below cannot wrap: gap 5 with 2 missed while
        // watching loses 3; gap 1 with 3 missed loses 0.
        const std::uint64_t stalls = std::min(gap, missed_watching);
        const std::uint64_t lost = gap - stalls;
        b.gap += gap;
        b.host_stalls += stalls;
        b.max_lost = std::max(b.max_lost, lost);
        // snprintf cuts a line longer than the buffer instead of overrunning it.
        char line[200];
        std::snprintf(line, sizeof line,
                      "    part %zu -> %zu: last %lld, first %lld, gap %llu (chip missed while watching %llu, while "
                      "paused %llu), lost %llu\n",
                      i + 1, i + 2, static_cast<long long>(last), static_cast<long long>(first),
                      static_cast<unsigned long long>(gap), static_cast<unsigned long long>(missed_watching),
                      static_cast<unsigned long long>(missed_paused), static_cast<unsigned long long>(lost));
        b.lines.push_back(line);
    }
    return b;
}

void print_loss(const char* label, const boundary_loss& b, const series_check& check, std::uint64_t resets,
                std::uint64_t discarded) {
    // The mean loss per boundary after host stalls: gap 12 with 2 stalls over 5 boundaries gives
    // 2.00; no boundaries gives 0.
    const double per = b.boundaries ? static_cast<double>(b.gap - b.host_stalls) / b.boundaries : 0.0;
    std::printf(
        "%-16s 80/s  %d boundaries: lost per boundary %.2f (max %llu); gap %llu, of it host stalls %llu; inside parts "
        "gaps %llu, out of order %llu, not a sequence %llu; chip resets %llu, discarded %llu\n",
        label, b.boundaries, per, static_cast<unsigned long long>(b.max_lost), static_cast<unsigned long long>(b.gap),
        static_cast<unsigned long long>(b.host_stalls), static_cast<unsigned long long>(check.inner_gaps),
        static_cast<unsigned long long>(check.out_of_order), static_cast<unsigned long long>(check.not_a_sequence),
        static_cast<unsigned long long>(resets), static_cast<unsigned long long>(discarded));
    for (const auto& l : b.lines) std::fputs(l.c_str(), stdout);
}

std::vector<std::vector<double>> stored_parts_after(long long id) {
    std::vector<std::vector<double>> parts;
    // Only rows with a higher id than the snapshot, which are the rows this run stored, in part
    // order.
    if (!sql("SELECT measurement_part, m_values FROM vg_measurements WHERE id > " + std::to_string(id) +
             " ORDER BY measurement_part"))
        return parts;
    MYSQL_RES* res = mysql_store_result(raw);
    while (MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr) {
        // m_values is binary, so its length comes from the result rather than from a terminator.
        const unsigned long* len = mysql_fetch_lengths(res);
        std::vector<double> grams;
        // A NULL m_values becomes an empty part, which losses_between then skips.
        if (row[1]) decode_m_values(reinterpret_cast<const unsigned char*>(row[1]), len[1], grams);
        parts.push_back(std::move(grams));
    }
    if (res) mysql_free_result(res);
    return parts;
}

measurement record_of(const std::vector<HX711::Value>& values) {
    measurement m;
    // Fixed numbers for a record that only feeds the insert timing and the restart-per-part
    // inserts.
    m.measurement_number = 1000;
    m.measuree_id = 999;
    m.measurer_id = 999;
    m.measuring_length = 1000000;
    m.value_length = 8;
    for (const auto v : values) m.values.push_back(static_cast<double>(v));
    m.value_count = static_cast<std::uint32_t>(m.values.size());
    // The count is taken before this placeholder is added, so an empty input is stored with
    // value_count 0 and one value.
    if (m.values.empty()) m.values.push_back(0.0);
    measurement::calc_measuring_results(&m);
    return m;
}

void bench_boundaries() {
    // At 80 conversions per second an 80-sample part lasts one second, so the 7.5 s run is stopped
    // during its eighth part, the ceil(7.5) printed below.
    constexpr int part_samples = 80;
    constexpr auto run_for = milliseconds(7500);
    // No load and no noise, so every stored value is exactly the sequence number the value source
    // gives it.
    auto sim = fresh_scale(80, 0.0, 0.0);
    if (!sim) {
        std::printf("boundary loss    80/s  no scale\n");
        return;
    }
    // The controller reports its conversion period in nanoseconds, and losses_between uses it to
    // place the boundary window.
    const steady::duration period = std::chrono::duration_cast<steady::duration>(
        std::chrono::nanoseconds(ws->hx711_controller->conversionPeriod()));
    sequence_source source;
    source.install(*sim);
    // Sequence numbers are no weight: the run must keep every part all the same.
    ws->config->min_weight_grams = 0;
    // The trigger makes every insert into vg_measurements wait 300 ms, so each part's store
    // overlaps the sampling of the next part.
    if (!sql("DROP TRIGGER IF EXISTS bench_slow_insert") ||
        !sql("CREATE TRIGGER bench_slow_insert BEFORE INSERT ON vg_measurements FOR EACH ROW SET @slow = SLEEP(0.3)"))
        return;

    // How long an insert takes now.
    {
        // This probe row is stored before the MAX(id) snapshot below, so it is never read as part
        // of the run.
        measurement probe = record_of(std::vector<HX711::Value>(part_samples, 1));
        const auto t0 = steady::now();
        const int rc = ws->db->insert_measurement(&probe);
        std::printf("slow insert      80/s  one insert of %d samples takes %.1f ms (rc %d)\n", part_samples,
                    ms_between(t0, steady::now()), rc);
    }

    // The continuous run.
    {
        // Snapshot of the highest id, so that only rows stored by this run are read back.
        const long long last_id = sql_number("SELECT COALESCE(MAX(id), 0) FROM vg_measurements");
        const std::uint64_t resets0 = sim->power_down_count();
        const std::uint64_t discarded0 = ws->hx711_controller->discardedCount();
        // Called before the run with its result dropped, and again after the run to collect the
        // times the run produced.
        sim->take_missed_times();
        std::vector<steady::time_point> missed;
        {
            // Scoped so that the monitor keeps following pauses until the loss has been printed.
            pause_monitor monitor;
            const int rc = hx711_continuous_measure(*ws, part_samples);
            if (rc != 0) {
                std::printf("boundary loss    80/s  the run did not start (%d)\n", rc);
            } else {
                std::this_thread::sleep_for(run_for);
                const auto t0 = steady::now();
                // Waits up to 10 s for the run to end and reports whether it did.
                const bool ended = ws->stop_measuring_run(milliseconds(10000));
                std::printf("continuous stop  80/s  stopped during part %.0f, run ended %s after %.1f ms\n",
                            std::ceil(std::chrono::duration<double>(run_for).count()), ended ? "yes" : "NO",
                            ms_between(t0, steady::now()));
            }
            missed = sim->take_missed_times();
            series_check check;
            const auto parts = parts_as_sequences(stored_parts_after(last_id), check);
            print_loss("boundary loss", losses_between(parts, source, missed, monitor, period), check,
                       sim->power_down_count() - resets0, ws->hx711_controller->discardedCount() - discarded0);
        }
    }

    // For contrast: every part a sampling call of its own, the insert between.
    {
        const std::uint64_t resets0 = sim->power_down_count();
        const std::uint64_t discarded0 = ws->hx711_controller->discardedCount();
        sim->take_missed_times();
        pause_monitor monitor;
        std::vector<std::vector<double>> parts;
        // Six parts, each from its own sampling call, with the slowed insert in between while the
        // chip keeps converting.
        for (int p = 0; p < 6; ++p) {
            const std::vector<HX711::Value> v = ws->hx711_controller->getValues(std::size_t(part_samples));
            parts.emplace_back(v.begin(), v.end());
            measurement m = record_of(v);
            ws->db->insert_measurement(&m);
        }
        const auto missed = sim->take_missed_times();
        series_check check;
        const auto seqs = parts_as_sequences(parts, check);
        print_loss("restart per part", losses_between(seqs, source, missed, monitor, period), check,
                   sim->power_down_count() - resets0, ws->hx711_controller->discardedCount() - discarded0);
    }
    sql("DROP TRIGGER IF EXISTS bench_slow_insert");
    // An empty function replaces the sequence source on the chip.
    sim->set_value_source({});
}

// ---------------------------------------------------------------- stop to end

struct stop_times {
    double to_sampling_returned = -1;  // the sampling call's end instant
    double to_sampler_returned = -1;   // the watchdog joined
    double to_flags_cleared = -1;      // hx_measuring false
    double to_thread_ended = -1;
    long long stored = -1;  // samples of the stored record
};

// Maps to the three ways stop_one starts a run: measuring_mode 0, measuring_mode 1, or the
// continuous call.
enum class run_type { by_count, by_time, continuous };

stop_times stop_one(run_type type) {
    stop_times out;
    // Taken before the run starts, so the threads found a second later are the run's.
    const std::set<pid_t> before = process_threads();
    const long long last_id = sql_number("SELECT COALESCE(MAX(id), 0) FROM vg_measurements");
    int rc = 0;
    if (type == run_type::continuous) {
        rc = hx711_continuous_measure(*ws);
    } else {
        ws->measuring_mode = type == run_type::by_count ? 0 : 1;
        // 5000 samples at 80/s take about 62.5 s and the time limit is 60 s, so the stop after one
        // second always comes well before either run would end by itself.
        ws->samples_in = 5000;
        ws->timeout_in = 60;
        rc = hx711_measure(*ws);
    }
    // A run that did not start leaves every time at -1, and bench_stops stops at the first such
    // result.
    if (rc != 0) return out;
    const auto started = steady::now();
    std::this_thread::sleep_until(started + milliseconds(1000));
    // Both run threads are there by now: the worker and its sampler's watchdog.
    const std::vector<pid_t> run_threads = threads_besides(before);
    // Kept so a new end time can be told apart from the previous run's.
    const std::int64_t previous_end = ws->measuring_end_time;

    // The stop instant on both clocks: wall time to compare with measuring_end_time, steady time
    // for everything the loop measures.
    const std::int64_t stop_wall = wall_ns();
    const auto stop = steady::now();
    // What the stop key does.
    ws->request_measuring_stop();
    // Besides the request, the measuring screen is asked to refresh.
    ws->screen_requests().refresh(screen_id::measuring);

    const auto give_up = stop + std::chrono::seconds(90);
    while (steady::now() < give_up) {
        const auto now = steady::now();
        // Needs both run threads; the first of them found dead sets the time, and the check is not
        // repeated after that.
        if (out.to_sampler_returned < 0 && run_threads.size() >= 2)
            for (const pid_t t : run_threads)
                if (!thread_alive(t)) out.to_sampler_returned = ms_between(stop, now);
        if (out.to_flags_cleared < 0 && !ws->hx_measuring) out.to_flags_cleared = ms_between(stop, now);
        // The loop ends when the measuring thread stops; if it never does within 90 s,
        // to_thread_ended stays -1.
        if (!ws->measuring_thread.running()) {
            out.to_thread_ended = ms_between(stop, now);
            break;
        }
        // A 100 µs poll sets the resolution of every time taken in this loop.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ws->measuring_thread.wait_for(milliseconds(1000));
    const std::int64_t end = ws->measuring_end_time;
    // Nanoseconds to milliseconds: an end 2500000 ns after the stop gives 2.5 ms; an unchanged end
    // time leaves it at -1.
    if (end != previous_end) out.to_sampling_returned = static_cast<double>(end - stop_wall) / 1e6;
    // The samples stored by this run, or -1 if it stored no row.
    out.stored =
        sql_number("SELECT COALESCE(SUM(value_count), -1) FROM vg_measurements WHERE id > " + std::to_string(last_id));
    return out;
}

void bench_stops(int rounds) {
    // All three kinds of run use the same 80/s chip with a 70000 g load and 50 counts of noise.
    if (!fresh_scale(80, 70000.0, 50.0)) {
        std::printf("stop to end      80/s  no scale\n");
        return;
    }
    const struct {
        run_type type;
        const char* label;
    } cases[] = {{run_type::by_count, "by count 5000"},
                 {run_type::by_time, "by time 60 s"},
                 {run_type::continuous, "continuous 5000"}};
    for (const auto& c : cases) {
        std::vector<double> sampling, sampler, store, total;
        long long stored_min = -1, stored_max = -1;
        for (int r = 0; r < rounds; ++r) {
            const stop_times t = stop_one(c.type);
            // One run that does not end stops the whole stop bench, including any kinds not yet
            // measured.
            if (t.to_thread_ended < 0) {
                std::printf("stop to end      80/s  %s: the run did not end within 90 s of the stop\n", c.label);
                return;
            }
            sampling.push_back(t.to_sampling_returned);
            sampler.push_back(t.to_sampler_returned);
            // The time from the sampler's return to hx_measuring clearing.
            store.push_back(t.to_flags_cleared - t.to_sampler_returned);
            total.push_back(t.to_thread_ended);
            // The first round sets the minimum; later rounds keep the smaller value.
            stored_min = stored_min < 0 ? t.stored : std::min(stored_min, t.stored);
            stored_max = std::max(stored_max, t.stored);
            std::printf(
                "    %s round %d: sampling returned %.2f ms, sampler returned %.2f ms, hx_measuring clear %.2f "
                "ms, thread ended %.2f ms after the stop; stored %lld samples\n",
                c.label, r + 1, t.to_sampling_returned, t.to_sampler_returned, t.to_flags_cleared, t.to_thread_ended,
                t.stored);
        }
        const spread a = spread_of(sampling), b = spread_of(sampler), s = spread_of(store), e = spread_of(total);
        std::printf(
            "stop to end      80/s  %-15s n=%d: sampling returned median %.2f max %.2f ms; sampler returned "
            "median %.2f max %.2f ms; store and finish median %.2f max %.2f ms; run ended median %.2f max %.2f ms; "
            "stored %lld..%lld samples\n",
            c.label, rounds, a.median, a.max, b.median, b.max, s.median, s.max, e.median, e.max, stored_min,
            stored_max);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    int stop_rounds = 5;
    std::string only;
    // "--only=" and "--stops=" are matched by prefix; any other argument is taken as ROUNDS, and a
    // number below 1 or non-numeric text becomes 1.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--only=", 0) == 0)
            only = a.substr(7);
        else if (a.rfind("--stops=", 0) == 0)
            stop_rounds = std::max(1, std::atoi(a.c_str() + 8));
        else
            rounds = std::max(1, std::atoi(a.c_str()));
    }
    // No --only runs all three benches; otherwise only the named one runs.
    const auto wanted = [&only](const char* part) { return only.empty() || only == part; };
    // Line buffering makes each result line appear as soon as it is printed, even when the output
    // goes to a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    spdlog::set_level(spdlog::level::warn);
    // The benches reach the workspace through the global ws, so it must be set before prepare().
    ws = app_workspace::get_instance().get();
    if (!prepare()) {
        spdlog::error("bench_measuring_runs.cpp - Cannot prepare the benchmark database and its user.");
        return 1;
    }
    if (wanted("watchdog")) bench_watchdog(rounds);
    if (wanted("boundaries")) bench_boundaries();
    if (wanted("stops")) bench_stops(stop_rounds);
    // Ends any run still going before the teardown below.
    ws->stop_measuring_run(milliseconds(5000));
    ws->logoff_user();
    // The controller is released before the database driver, and the raw connection is closed
    // last.
    ws->hx711_controller.reset();
    ws->db.reset();
    mysql_close(raw);
    return 0;
}
