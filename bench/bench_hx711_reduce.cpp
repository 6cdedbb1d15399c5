// Reduction of 5000 raw values to one number, as a reading by median or
// average does it (the copy of the values is part of each reading).
#include <benchmark/benchmark.h>
#include <hx711/AbstractScale.h>
#include <hx711/Utility.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

std::vector<HX711::Value> noisy_values(std::size_t n) {
    // The fixed seed gives the same 5000 values on every run; each normal draw is truncated toward
    // zero by the cast.
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(2884530.0, 120.0);
    std::vector<HX711::Value> v(n);
    for (auto& x : v) x = static_cast<HX711::Value>(noise(gen));
    return v;
}

// getValues hands back a copy of the stored values whatever count or duration is asked, so read()
// times only the reduction and that copy.
class prepared_scale final : public HX711::AbstractScale {
public:
    explicit prepared_scale(std::vector<HX711::Value> v)
        : AbstractScale(HX711::Mass::Unit::G, 40, 84530), values(std::move(v)) {}
    std::vector<HX711::Value> getValues(std::size_t) override { return values; }
    std::vector<HX711::Value> getValues(std::chrono::nanoseconds) override { return values; }

private:
    std::vector<HX711::Value> values;
};

// The copy alone is the baseline that the other three benchmarks include.
void BM_copy_5000(benchmark::State& state) {
    const auto values = noisy_values(5000);
    for (auto _ : state) {
        auto copy = values;
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_median_5000(benchmark::State& state) {
    const auto values = noisy_values(5000);
    for (auto _ : state) {
        // A fresh copy on each iteration gives every median call the values in their original
        // order.
        auto copy = values;
        benchmark::DoNotOptimize(HX711::Utility::median(&copy));
    }
}

void BM_read_median_5000(benchmark::State& state) {
    prepared_scale scale(noisy_values(5000));
    // A read of 5000 values reduced by median; the next benchmark is the same read with average.
    const HX711::Options o(std::size_t(5000), HX711::ReadType::Median);
    for (auto _ : state) benchmark::DoNotOptimize(scale.read(o));
}

void BM_read_average_5000(benchmark::State& state) {
    prepared_scale scale(noisy_values(5000));
    const HX711::Options o(std::size_t(5000), HX711::ReadType::Average);
    for (auto _ : state) benchmark::DoNotOptimize(scale.read(o));
}

}  // namespace

BENCHMARK(BM_copy_5000);
BENCHMARK(BM_median_5000);
BENCHMARK(BM_read_median_5000);
BENCHMARK(BM_read_average_5000);
BENCHMARK_MAIN();
