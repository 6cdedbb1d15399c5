#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>

// What the simulated chip and its load cell are like.
struct simulated_hx711_settings {
    int rate_hz = 80;               // 10 or 80 conversions per second (RATE pin)
    int zero_counts = 0;            // raw reading with nothing on the cell
    double counts_per_gram = 1.0;   // raw counts per gram of load
    double noise_counts = 0.0;      // standard deviation of the reading's noise
    unsigned int seed = 1;          // seed of the noise source
    double load_grams = 0.0;        // load on the cell at start
};

// A virtual HX711 with a virtual load cell, driven edge by edge through its
// two pins as the real chip is. Time is the steady clock: conversions complete
// at a fixed period after the settling time that follows each reset; a clock
// held high longer than 60 us powers the chip down and the falling edge resets
// it. Pins and controls may be used from different threads.
class simulated_hx711 {
public:
    using clock = std::chrono::steady_clock;
    // Raw value of the conversion with this sequence number (0 = first ever).
    using value_source = std::function<std::int32_t(std::uint64_t sequence)>;

    explicit simulated_hx711(const simulated_hx711_settings& settings);

    // ---- the pins
    bool dout();
    void pd_sck(bool high);
    // Sleeps until the next conversion completes or `timeout` passes.
    void wait_dout_low(std::chrono::nanoseconds timeout);

    // ---- the load cell and observation
    void set_load_grams(double grams);
    double load_grams();
    // Replaces the load cell by `source` (empty: back to the load cell).
    void set_value_source(value_source source);
    // Conversions completed since construction, and those among them that
    // were never shifted out (overwritten by a newer one, or completed mid-read).
    std::uint64_t produced_count();
    std::uint64_t missed_count();
    // Clock pulses of the last completed read (25: channel A, gain 128).
    int last_read_pulses();
    // Resets caused by the clock staying high too long.
    std::uint64_t power_down_count();

private:
    void advance(clock::time_point now);
    std::int32_t convert(std::uint64_t sequence);
    bool powered_down(clock::time_point now) const;

    std::mutex mutex;
    const clock::duration period;
    const clock::duration settling;
    simulated_hx711_settings settings;
    value_source source;

    clock::time_point reset_at;
    std::uint64_t completed_since_reset = 0;
    std::uint64_t produced = 0;
    std::uint64_t missed = 0;
    std::uint64_t power_downs = 0;

    bool clock_high = false;
    clock::time_point rose_at;
    bool has_data = false;   // a conversion waits, DOUT low
    bool shifting = false;   // a read is under way, DOUT shows `bit`
    int pulses = 0;
    int last_pulses = 0;
    std::int32_t latched = 0;
    bool bit = true;
};
