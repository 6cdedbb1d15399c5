// Collection from the simulated chip through the station's scale controller,
// in real time: conversions collected against conversions produced, where each
// lost one went, and the processor time the scale spends.
//   bench_hx711_collect [count-at-10-per-second] [--no-probes]
//   (default count 500; 5000 takes 8.5 min)
//
// Beside the scale, one probe thread per processor, at the watcher's real-time
// priority and pinned to its processor, sleeps in steps of 5 ms and notes how
// late it wakes: a stall of the machine. A conversion read too late counts as
// the machine's when a probe was stalled for at least half of the conversion's
// period while the conversion waited to be read. The probes' processor time is
// not counted as the scale's; their cost per wake-up is the machine's floor
// for a reader that must wake for every conversion.
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "measuring/scale/custom_hx711.h"
#include "sim/hx711/sim_gpio_lines.h"
#include "sim/hx711/sim_hx711.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int watcher_priority = 49;  // as the scale library's reader
// Each probe sleeps to absolute deadlines 5 ms apart.
constexpr auto probe_step = std::chrono::milliseconds(5);
// Only wake-ups later than this are counted and stored as stalls.
constexpr auto stall_noted = std::chrono::milliseconds(1);

// Reads a POSIX clock as seconds in a double; used with the process and per-thread processor-time
// clocks.
double seconds_of(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Voluntary context switches of every thread of this process: its wake-ups.
long long process_wakeups() {
    // Each entry under /proc/self/task is one thread; its status file has a
    // voluntary_ctxt_switches line, and the count starts 24 characters in, right after that
    // prefix, where atoll skips the leading whitespace.
    long long sum = 0;
    std::unique_ptr<DIR, int (*)(DIR*)> tasks(opendir("/proc/self/task"), closedir);
    // If the directory cannot be opened, the count is 0.
    if (!tasks) return 0;
    while (const dirent* e = readdir(tasks.get())) {
        // Skips the . and .. entries.
        if (e->d_name[0] == '.') continue;
        std::ifstream status(std::string("/proc/self/task/") + e->d_name + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sum += std::atoll(line.c_str() + 24);
    }
    return sum;
}

// The controller, telling whether its watcher got real-time priority.
class bench_scale : public custom_hx711 {
public:
    using custom_hx711::custom_hx711;
    bool watcher_real_time() const { return watcher->isRealTime(); }
};

// A stall runs from the scheduled wake-up to the actual one.
struct stall {
    clock_type::time_point from, to;
};

// One real-time thread pinned to one processor, noting every wake-up later
// than `stall_noted`.
class stall_probe {
public:
    // thread is the last member, so cpu, the flags, the mutex and the lists are all built before
    // run() starts on the new thread.
    explicit stall_probe(int cpu_) : cpu(cpu_), thread([this] { run(); }) {}
    // The thread sees running == false only after its current sleep, so destruction can wait up to
    // one 5 ms step.
    ~stall_probe() {
        running = false;
        thread.join();
    }

    // Copies the stalls that overlap the open interval (a, b); a stall that only touches an end
    // point is left out. For example, a stall from 10 to 13 ms overlaps a window from 12 to 24.5
    // ms.
    std::vector<stall> stalls_between(clock_type::time_point a, clock_type::time_point b) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<stall> out;
        for (const auto& s : stalls)
            if (s.to > a && s.from < b) out.push_back(s);
        return out;
    }
    struct summary {
        long long wakes = 0;
        long long over_1ms = 0, over_12ms = 0;
        double longest_ms = 0;
        double cpu_s = 0;
    };
    // Returns the counts since the last call and zeroes them; cpu_s is the thread's total
    // processor time so far and is not reset.
    summary take_summary() {
        std::lock_guard<std::mutex> lock(mutex);
        summary s = counts;
        s.cpu_s = cpu_seconds.load();
        counts = summary{};
        return s;
    }
    double total_cpu_seconds() const { return cpu_seconds.load(); }
    bool real_time() const { return rt.load(); }

private:
    void run() {
        // Pins the probe to its own processor, so it notes stalls on that processor alone.
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(static_cast<size_t>(cpu), &set);
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        sched_param p{};
        p.sched_priority = watcher_priority;
        // rt records whether SCHED_FIFO was granted; if it is refused, the probe still runs at
        // normal priority and main prints "no".
        rt = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
        // Deadlines advance from a fixed start, so lateness is measured against the schedule and
        // not against the previous wake-up.
        auto next = clock_type::now();
        while (running) {
            next += probe_step;
            std::this_thread::sleep_until(next);
            const auto woke = clock_type::now();
            // counts and stalls are also read by stalls_between and take_summary on other threads,
            // hence the lock.
            std::lock_guard<std::mutex> lock(mutex);
            ++counts.wakes;
            const auto late = woke - next;
            if (late > stall_noted) {
                ++counts.over_1ms;
                if (late > std::chrono::microseconds(12500)) ++counts.over_12ms;
                counts.longest_ms =
                    std::max(counts.longest_ms, std::chrono::duration<double, std::milli>(late).count());
                stalls.push_back({next, woke});
            }
            // Scheduled at 100 ms but woken at 108: next becomes 108 and the following deadline is
            // 113. Without this, the deadline 105 would already have passed, and the probe would
            // wake at once and count a false 3 ms stall.
            if (woke - next > probe_step) next = woke;  // no catching up after a stall
            // Stored on every wake-up in an atomic, so total_cpu_seconds can read it without the
            // lock; the value can lag by up to one step.
            cpu_seconds = seconds_of(CLOCK_THREAD_CPUTIME_ID);
        }
    }

    const int cpu;
    std::atomic<bool> running{true};
    std::atomic<bool> rt{false};
    std::atomic<double> cpu_seconds{0};
    std::mutex mutex;
    std::vector<stall> stalls;
    summary counts;
    std::thread thread;
};

struct probes {
    std::vector<std::unique_ptr<stall_probe>> each;
    explicit probes(bool enabled) {
        // One probe per hardware thread; when hardware_concurrency reports 0, max makes it one
        // probe, and when probes are disabled there are none.
        const unsigned n = enabled ? std::max(1u, std::thread::hardware_concurrency()) : 0;
        for (unsigned c = 0; c < n; ++c) each.push_back(std::make_unique<stall_probe>(static_cast<int>(c)));
    }
    // This sum is subtracted from the process's processor time to leave the scale's.
    double cpu_seconds() const {
        double s = 0;
        for (const auto& p : each) s += p->total_cpu_seconds();
        return s;
    }
};

struct outcome {
    std::size_t collected = 0;
    std::uint64_t produced = 0;
    std::uint64_t duplicated_or_reordered = 0;
    std::uint64_t skipped = 0;
    std::uint64_t discarded = 0;
    std::uint64_t resets = 0;
    // Conversions that the simulator counted as read too late.
    std::uint64_t missed = 0;
    std::uint64_t missed_in_stall_all = 0;   // a probe stalled on every processor
    std::uint64_t missed_in_stall_some = 0;  // on some processors only
    sim_hx711::read_delays delays;
    double seconds = 0;
    double cpu_seconds = 0;  // the scale's: the process without the probes
    long long wakeups = 0;
    std::vector<stall_probe::summary> probe;
};

// Takes counter baselines, drains the simulator's missed times and read delays and the probes'
// summaries, so that only what happens during read() is counted.
template <typename Read>
outcome measure(sim_hx711& sim, custom_hx711& scale, probes& pr, clock_type::duration period, Read read) {
    outcome o;
    const auto produced0 = sim.produced_count();
    const auto missed0 = sim.missed_count();
    const auto discarded0 = scale.discardedCount();
    const auto resets0 = sim.power_down_count();
    sim.take_missed_times();
    sim.take_read_delays();
    for (auto& p : pr.each) p->take_summary();
    // Probe time is removed from both ends of the interval, so cpu_seconds below is the process's
    // time minus the probes' time.
    const double cpu0 = seconds_of(CLOCK_PROCESS_CPUTIME_ID) - pr.cpu_seconds();
    const long long wake0 = process_wakeups();
    const auto t0 = clock_type::now();
    const std::vector<HX711::Value> v = read();
    const auto t1 = clock_type::now();
    o.seconds = std::chrono::duration<double>(t1 - t0).count();
    o.cpu_seconds = seconds_of(CLOCK_PROCESS_CPUTIME_ID) - pr.cpu_seconds() - cpu0;
    o.produced = sim.produced_count() - produced0;
    o.missed = sim.missed_count() - missed0;
    o.discarded = scale.discardedCount() - discarded0;
    o.resets = sim.power_down_count() - resets0;
    o.delays = sim.take_read_delays();
    for (auto& p : pr.each) o.probe.push_back(p->take_summary());
    o.wakeups = process_wakeups() - wake0;
    // process_wakeups counts every thread, so the probes' own wake-ups are subtracted.
    for (const auto& p : o.probe) o.wakeups -= p.wakes;  // the probes' own
    o.collected = v.size();
    // The value source in main makes each value its sequence number, so neighbours differ by
    // exactly 1. For example 5, 6, 9 adds 2 skipped, and 5, 5 adds one duplicate.
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (v[i] <= v[i - 1])
            ++o.duplicated_or_reordered;
        else
            o.skipped += static_cast<std::uint64_t>(v[i] - v[i - 1] - 1);
    }
    for (const auto c : sim.take_missed_times()) {
        // Without probes no lost conversion can be matched, so none is classified.
        if (pr.each.empty()) break;
        // It could have been read from its completion until the next one.
        std::size_t stalled = 0;
        for (auto& p : pr.each) {
            clock_type::duration covered{0};
            // Sums how much of each stall falls in the window [c, c + period); with a 12.5 ms
            // period, a probe counts as stalled once 6.25 ms of that window is covered.
            for (const auto& s : p->stalls_between(c, c + period))
                covered += std::min(s.to, c + period) - std::max(s.from, c);
            if (covered * 2 >= period) ++stalled;
        }
        // all means every probe was stalled for this conversion, some means at least one but not
        // all were.
        if (stalled == pr.each.size())
            ++o.missed_in_stall_all;
        else if (stalled > 0)
            ++o.missed_in_stall_some;
    }
    return o;
}

void report(const char* what, int rate, const outcome& o) {
    // Returns 0 instead of dividing by zero.
    const auto pct = [](double part, double whole) { return whole > 0 ? 100.0 * part / whole : 0.0; };
    std::printf("%-16s %2d/s  collected %5zu of %5llu produced (%.2f %%), dup/reordered %llu, gaps %llu\n", what, rate,
                o.collected, static_cast<unsigned long long>(o.produced),
                pct(static_cast<double>(o.collected), static_cast<double>(o.produced)),
                static_cast<unsigned long long>(o.duplicated_or_reordered), static_cast<unsigned long long>(o.skipped));
    if (o.probe.empty())
        std::printf("    lost: read too late %llu (no probes to match them against)",
                    static_cast<unsigned long long>(o.missed));
    else
        std::printf(
            "    lost: read too late %llu (during a machine stall on every cpu %llu, on some cpus %llu, none %llu)",
            static_cast<unsigned long long>(o.missed), static_cast<unsigned long long>(o.missed_in_stall_all),
            static_cast<unsigned long long>(o.missed_in_stall_some),
            static_cast<unsigned long long>(o.missed - o.missed_in_stall_all - o.missed_in_stall_some));
    std::printf(
        "; discarded %llu around %llu chip resets (stretched pulses and the unsettled conversions after them)\n",
        static_cast<unsigned long long>(o.discarded), static_cast<unsigned long long>(o.resets));
    // max with 1 avoids dividing by zero when no read was recorded.
    const double reads = static_cast<double>(std::max<std::uint64_t>(1, o.delays.reads));
    std::printf("    reads start %.1f us after the conversion on average (longest %.1f ms)\n",
                std::chrono::duration<double, std::micro>(o.delays.total).count() / reads,
                std::chrono::duration<double, std::milli>(o.delays.longest).count());
    std::printf(
        "    scale cpu %.3f s in %.2f s = %.3f %% of one core, %.1f us per conversion, %.2f wake-ups per conversion\n",
        o.cpu_seconds, o.seconds, pct(o.cpu_seconds, o.seconds),
        1e6 * o.cpu_seconds / static_cast<double>(std::max<std::uint64_t>(1, o.produced)),
        static_cast<double>(o.wakeups) / static_cast<double>(std::max<std::uint64_t>(1, o.produced)));
    for (std::size_t c = 0; c < o.probe.size(); ++c) {
        const auto& p = o.probe[c];
        std::printf(
            "    probe cpu%zu: %lld wake-ups, late >1 ms %lld, >12.5 ms %lld, longest %.1f ms, %.1f us cpu per "
            "wake-up\n",
            c, p.wakes, p.over_1ms, p.over_12ms, p.longest_ms,
            p.wakes ? 1e6 * p.cpu_s / static_cast<double>(p.wakes) : 0.0);
    }
}

// Time from stop_reading() on one thread to the return of a count read that
// waits for values on another, over `rounds` stops at random points.
void report_stop_latency(custom_hx711& scale, int rate, int rounds) {
    std::vector<double> us;
    for (int i = 0; i < rounds; ++i) {
        clock_type::time_point back;
        // The sampler asks for 5000 values, more than it can collect before the stop, so it
        // returns only because of stop_reading.
        std::thread sampler([&] {
            scale.getValues(std::size_t(5000), nullptr);
            back = clock_type::now();
        });
        while (scale.get_watch_state() != 1) std::this_thread::sleep_for(std::chrono::microseconds(100));
        // The delay grows 3.7 ms per round, from 20 ms in round 0 to 90.3 ms in round 19, so the
        // stops fall at different points of the conversion cycle.
        std::this_thread::sleep_for(std::chrono::microseconds(20000 + 3700 * i));
        const auto stop = clock_type::now();
        scale.stop_reading();
        sampler.join();
        // back is written by the sampler before it ends, and is read only after join.
        us.push_back(std::chrono::duration<double, std::micro>(back - stop).count());
    }
    std::sort(us.begin(), us.end());
    // With 20 rounds the median is us[10].
    std::printf("stop latency     %2d/s  %d stops: median %.1f us, max %.1f us\n", rate, rounds, us[us.size() / 2],
                us.back());
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t slow_count = 500;
    bool with_probes = true;
    // Any argument other than --no-probes is parsed as the slow count, and text that is not a
    // number gives 0.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-probes")
            with_probes = false;
        else
            slow_count = std::strtoul(argv[i], nullptr, 10);
    }
    // Line buffering makes each report line appear as soon as it is printed, even through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The probes are created once and serve both rates.
    probes pr(with_probes);
    for (const int rate : {80, 10}) {
        sim_hx711_settings s;
        s.rate_hz = rate;
        auto sim = std::make_shared<sim_hx711>(s);
        // Each conversion's value is its sequence number, which measure relies on to find gaps and
        // duplicates.
        sim->set_value_source([](std::uint64_t seq) { return static_cast<std::int32_t>(seq); });
        bench_scale scale(std::make_unique<sim_gpio_lines>(sim), 1, 0,
                          rate == 80 ? HX711::Rate::HZ_80 : HX711::Rate::HZ_10);
        // One value is read and thrown away, so the timed runs start after settling.
        scale.getValues(std::size_t(1));  // past the settling time
        // The conversion period sets the window used to match lost conversions to stalls.
        const auto period = std::chrono::duration_cast<clock_type::duration>(scale.conversionPeriod());
        std::printf("watcher real-time: %s; %zu probes real-time: %s\n", scale.watcher_real_time() ? "yes" : "no",
                    pr.each.size(), !pr.each.empty() && pr.each.front()->real_time() ? "yes" : "no");

        report("by time, 10 s", rate,
               measure(*sim, scale, pr, period, [&] { return scale.getValues(std::chrono::seconds(10), nullptr); }));
        // At 80 Hz the count is always 5000; at 10 Hz it comes from the command line.
        const std::size_t count = rate == 80 ? 5000 : slow_count;
        char label[32];
        // The label fits in 32 bytes; snprintf truncates anything longer.
        std::snprintf(label, sizeof label, "by count, %zu", count);
        report(label, rate, measure(*sim, scale, pr, period, [&] { return scale.getValues(count, nullptr); }));
        report_stop_latency(scale, rate, 20);
    }
    return 0;
}
