// Collection from the simulated chip through the station's scale controller,
// in real time: conversions collected against conversions produced, and the
// processor time the whole process spends per collected sample.
//   bench_hx711_collect [count-at-10-per-second]   (default 500; 5000 takes 8.5 min)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "measuring/custom_hx711.h"
#include "sim/hx711/simulated_gpio_lines.h"
#include "sim/hx711/simulated_hx711.h"

namespace {

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct outcome {
    std::size_t collected = 0;
    std::uint64_t produced = 0;
    std::uint64_t duplicated_or_reordered = 0;
    std::uint64_t skipped = 0;
    std::uint64_t discarded = 0;
    std::uint64_t missed = 0;
    double seconds = 0;
    double cpu_seconds = 0;
};

template <typename Read>
outcome measure(simulated_hx711& sim, custom_hx711& scale, Read read) {
    outcome o;
    const auto produced0 = sim.produced_count();
    const auto missed0 = sim.missed_count();
    const auto discarded0 = scale.discardedCount();
    const double cpu0 = process_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<HX711::Value> v = read();
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    o.cpu_seconds = process_cpu_seconds() - cpu0;
    o.produced = sim.produced_count() - produced0;
    o.missed = sim.missed_count() - missed0;
    o.discarded = scale.discardedCount() - discarded0;
    o.collected = v.size();
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (v[i] <= v[i - 1])
            ++o.duplicated_or_reordered;
        else
            o.skipped += static_cast<std::uint64_t>(v[i] - v[i - 1] - 1);
    }
    return o;
}

void report(const char* what, int rate, const outcome& o) {
    std::printf("%-22s %3d/s  collected %5zu of %5llu produced (%.2f %%)  dup/reordered %llu  skipped %llu "
                "(stretched-pulse discards %llu, read too late %llu)  %.2f s  cpu %.3f s = %.3f %% of one core, "
                "%.1f us per sample\n",
                what, rate, o.collected, static_cast<unsigned long long>(o.produced),
                o.produced ? 100.0 * static_cast<double>(o.collected) / static_cast<double>(o.produced) : 0.0,
                static_cast<unsigned long long>(o.duplicated_or_reordered), static_cast<unsigned long long>(o.skipped),
                static_cast<unsigned long long>(o.discarded), static_cast<unsigned long long>(o.missed), o.seconds,
                o.cpu_seconds, 100.0 * o.cpu_seconds / o.seconds,
                o.collected ? 1e6 * o.cpu_seconds / static_cast<double>(o.collected) : 0.0);
}

// Time from stop_reading() on one thread to the return of a count read that
// waits for values on another, over `rounds` stops at random points.
void report_stop_latency(custom_hx711& scale, int rate, int rounds) {
    std::vector<double> us;
    for (int i = 0; i < rounds; ++i) {
        std::chrono::steady_clock::time_point back;
        std::thread sampler([&] {
            scale.getValues(std::size_t(5000), nullptr);
            back = std::chrono::steady_clock::now();
        });
        while (scale.get_watch_state() != 1) std::this_thread::sleep_for(std::chrono::microseconds(100));
        std::this_thread::sleep_for(std::chrono::microseconds(20000 + 3700 * i));
        const auto stop = std::chrono::steady_clock::now();
        scale.stop_reading();
        sampler.join();
        us.push_back(std::chrono::duration<double, std::micro>(back - stop).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("stop latency           %3d/s  %d stops: median %.1f us, max %.1f us\n", rate, rounds, us[us.size() / 2],
                us.back());
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t slow_count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 500;
    for (const int rate : {80, 10}) {
        simulated_hx711_settings s;
        s.rate_hz = rate;
        auto sim = std::make_shared<simulated_hx711>(s);
        sim->set_value_source([](std::uint64_t seq) { return static_cast<std::int32_t>(seq); });
        custom_hx711 scale(std::make_unique<simulated_gpio_lines>(sim), 1, 0,
                           rate == 80 ? HX711::Rate::HZ_80 : HX711::Rate::HZ_10);
        scale.getValues(std::size_t(1));  // past the settling time

        report("by time, 10 s", rate, measure(*sim, scale, [&] { return scale.getValues(std::chrono::seconds(10), nullptr); }));
        const std::size_t count = rate == 80 ? 5000 : slow_count;
        char label[32];
        std::snprintf(label, sizeof label, "by count, %zu", count);
        report(label, rate, measure(*sim, scale, [&] { return scale.getValues(count, nullptr); }));
        report_stop_latency(scale, rate, 20);
    }
    return 0;
}
