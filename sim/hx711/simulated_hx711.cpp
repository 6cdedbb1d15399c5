/*
 * Simulates an HX711-style converter whose state is brought up to date lazily. Every pin access
 * and counter query first calls advance with the current steady-clock time. advance works out how
 * many conversions have completed since the last reset and updates the latched value and the
 * produced and missed counts. pd_sck runs a read edge by edge, shifting the latched value out most
 * significant bit first. A clock held high past the limit is counted as a reset on its falling
 * edge. All public methods take the one mutex, and convert takes its value from the value source
 * or from the load-cell settings.
 */
#include "sim/hx711/simulated_hx711.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

constexpr auto power_down_after = std::chrono::microseconds(60);
constexpr int data_bits = 24;
constexpr std::int32_t raw_max = 0x7FFFFF;
constexpr std::int32_t raw_min = -0x800000;

}  // namespace

// A rate of 10 gives a 100 ms period and 400 ms settling; any other rate_hz gets the 80 Hz timing
// of 12.5 ms and 50 ms.
simulated_hx711::simulated_hx711(const simulated_hx711_settings& s)
    : period(std::chrono::nanoseconds(s.rate_hz == 10 ? 100000000 : 12500000)),
      settling(std::chrono::milliseconds(s.rate_hz == 10 ? 400 : 50)),
      settings(s),
      reset_at(clock::now()) {}

bool simulated_hx711::powered_down(clock::time_point now) const {
    return clock_high && now - rose_at > power_down_after;
}

void simulated_hx711::advance(clock::time_point now) {
    // A powered-down chip stopped converting when it went down.
    const auto until = powered_down(now) ? rose_at + power_down_after : now;
    // Until settling ends, no conversion has completed.
    if (until < reset_at + settling) return;
    // The first conversion completes at the end of settling, and one more completes each period
    // after it. At 80 Hz, with until at reset_at plus 75 ms, (75 - 50) / 12.5 + 1 gives 3.
    const std::uint64_t done = static_cast<std::uint64_t>((until - reset_at - settling) / period) + 1;
    if (done <= completed_since_reset) return;
    const std::uint64_t fresh = done - completed_since_reset;
    completed_since_reset = done;
    produced += fresh;
    if (shifting) {
        // The output register is frozen while it is being shifted out.
        missed += fresh;
        return;
    }
    // Only the newest fresh conversion is kept. The others, plus any older value nobody read,
    // count as missed: with has_data set and 3 fresh conversions, missed grows by 3.
    missed += fresh - 1 + (has_data ? 1 : 0);
    // Sequence numbers count from 0 over the whole run and are not restarted by a reset, so the
    // noise of each conversion stays distinct.
    latched = convert(produced - 1);
    has_data = true;
}

std::int32_t simulated_hx711::convert(std::uint64_t sequence) {
    double raw = 0.0;
    if (source) {
        raw = source(sequence);
    } else {
        // Without a value source, the reading is the zero offset plus the load scaled by
        // counts_per_gram.
        raw = settings.zero_counts + settings.load_grams * settings.counts_per_gram;
        if (settings.noise_counts > 0.0) {
            // Drawn from the seed and the conversion's number alone, so a run
            // repeats whichever conversions the reader happens to catch.
            std::mt19937_64 engine(settings.seed ^ (0x9E3779B97F4A7C15ull * (sequence + 1)));
            raw += std::normal_distribution<double>(0.0, settings.noise_counts)(engine);
        }
    }
    // The chip saturates at the ends of its 24-bit range.
    return static_cast<std::int32_t>(std::lround(std::clamp<double>(raw, raw_min, raw_max)));
}

bool simulated_hx711::dout() {
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = clock::now();
    advance(now);
    // A powered-down chip holds DOUT high even when a conversion is latched.
    if (powered_down(now)) return true;
    if (shifting) return bit;
    return !has_data;
}

void simulated_hx711::pd_sck(bool high) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = clock::now();
    advance(now);
    // Repeating the current level is not an edge and changes nothing.
    if (high == clock_high) return;
    clock_high = high;
    if (high) {
        rose_at = now;
        // rose_at is still recorded, so a long high pulse powers the chip down even when nothing
        // is read.
        if (!shifting && !has_data) return;  // nothing to shift out: pulse ignored
        if (!shifting) {
            shifting = true;
            // Clearing has_data at the first pulse means a conversion completing during the read
            // is counted as missed rather than latched.
            has_data = false;
            pulses = 0;
        }
        ++pulses;
        if (pulses <= data_bits) {
            // Pulse n shows bit 24 - n of the two's-complement value, so pulse 1 gives bit 23, the
            // sign bit, and pulse 24 gives bit 0.
            bit = ((static_cast<std::uint32_t>(latched) >> (data_bits - pulses)) & 1u) != 0;
        } else {
            // The 25th pulse ends the read (channel A, gain 128 next) and DOUT goes high.
            shifting = false;
            last_pulses = pulses;
        }
        return;
    }
    // A falling edge that ends a high of more than 60 us abandons any read under way and restarts
    // the settling time from this moment.
    if (now - rose_at > power_down_after) {
        // Back up from power-down: a reset, settling starts again.
        ++power_downs;
        reset_at = now;
        completed_since_reset = 0;
        has_data = false;
        shifting = false;
        pulses = 0;
    }
}

void simulated_hx711::wait_dout_low(std::chrono::nanoseconds timeout) {
    auto wake = clock::now() + timeout;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto now = clock::now();
        advance(now);
        if (has_data && !powered_down(now)) return;
        // With the clock low, it wakes no later than the completion of the next conversion. At 80
        // Hz with 2 completed, that is reset_at + 50 ms + 2 * 12.5 ms = reset_at + 75 ms. With the
        // clock high it sleeps the whole timeout, and the caller must check DOUT again afterwards.
        if (!clock_high) wake = std::min(wake, reset_at + settling + period * static_cast<clock::rep>(completed_since_reset));
    }
    std::this_thread::sleep_until(wake);
}

void simulated_hx711::set_load_grams(double grams) {
    std::lock_guard<std::mutex> lock(mutex);
    settings.load_grams = grams;
}

double simulated_hx711::load_grams() {
    std::lock_guard<std::mutex> lock(mutex);
    return settings.load_grams;
}

void simulated_hx711::set_value_source(value_source s) {
    std::lock_guard<std::mutex> lock(mutex);
    source = std::move(s);
}

std::uint64_t simulated_hx711::produced_count() {
    std::lock_guard<std::mutex> lock(mutex);
    advance(clock::now());
    return produced;
}

std::uint64_t simulated_hx711::missed_count() {
    std::lock_guard<std::mutex> lock(mutex);
    advance(clock::now());
    return missed;
}

int simulated_hx711::last_read_pulses() {
    std::lock_guard<std::mutex> lock(mutex);
    return last_pulses;
}

std::uint64_t simulated_hx711::power_down_count() {
    std::lock_guard<std::mutex> lock(mutex);
    return power_downs;
}
