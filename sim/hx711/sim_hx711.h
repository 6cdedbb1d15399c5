#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

// What the simulated chip and its load cell are like.
struct sim_hx711_settings {
    int rate_hz = 80;              // 10 or 80 conversions per second (RATE pin)
    int zero_counts = 0;           // raw reading with nothing on the cell
    double counts_per_gram = 1.0;  // raw counts per gram of load
    double noise_counts = 0.0;     // standard deviation of the reading's noise
    unsigned int seed = 1;         // seed of the noise source
    double load_grams = 0.0;       // load on the cell at start
};

// A virtual HX711 with a virtual load cell, driven edge by edge through its
// two pins as the real chip is. Time is the steady clock: a conversion
// completes every period from each reset. The load cell is on channel A; the
// counts above are those of gain 128. The pulses of a read select the input of
// the following conversions: 25 channel A gain 128, 26 channel B gain 32 (not
// wired: reads 0 plus noise), 27 channel A gain 64; a reset selects A/128.
// After a reset or a change of input the conversions within the settling time
// still come out, ramping from the previous level (0 after a reset) towards
// the input's. A clock held high
// longer than 60 us powers the chip down and the falling edge resets it. Pins
// and controls may be used from different threads.
class sim_hx711 {
public:
    using clock = std::chrono::steady_clock;
    // Raw value at channel A, gain 128, of the conversion with this sequence
    // number (0 = first ever).
    using value_source = std::function<std::int32_t(std::uint64_t sequence)>;

    enum class input : std::uint8_t { a_128, b_32, a_64 };

    explicit sim_hx711(const sim_hx711_settings& settings);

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
    // Conversions shifted out in full although they were not yet settled.
    std::uint64_t unsettled_read_count();
    // Clock pulses of the last read (25, 26 or 27 select the next input).
    int last_read_pulses();
    input selected_input();
    // Resets caused by the clock staying high too long.
    std::uint64_t power_down_count();
    // Time from each conversion's completion to the first clock pulse of its
    // read, of the reads since the last call (cleared by the call).
    struct read_delays {
        std::uint64_t reads = 0;
        clock::duration total{0};
        clock::duration longest{0};
    };
    read_delays take_read_delays();
    // Completion times of the conversions missed since the last call (the
    // first 65536), for matching losses against stalls of the host.
    std::vector<clock::time_point> take_missed_times();

private:
    void advance(clock::time_point now);
    std::int32_t convert(std::uint64_t sequence, clock::time_point completed);
    bool powered_down(clock::time_point now) const;
    void select(input next, clock::time_point from);
    void reset(clock::time_point now);
    void note_missed(clock::time_point completed);

    std::mutex mutex;
    const clock::duration period;
    const clock::duration settling;
    sim_hx711_settings settings;
    value_source source;

    clock::time_point reset_at;     // conversions complete at reset_at + k * period, k >= 1
    clock::time_point settle_from;  // last reset or change of input
    double ramp_start = 0.0;        // output level when settling began (0 after a reset)
    double last_level = 0.0;        // output of the newest conversion, without noise
    input selected = input::a_128;
    input chosen = input::a_128;  // by the pulses of the read under way
    std::uint64_t completed_since_reset = 0;
    std::uint64_t produced = 0;
    std::uint64_t missed = 0;
    std::uint64_t unsettled_reads = 0;
    std::uint64_t power_downs = 0;
    read_delays delays;
    std::vector<clock::time_point> missed_times;

    bool clock_high = false;
    clock::time_point rose_at;
    bool has_data = false;   // a conversion waits, DOUT low
    bool shifting = false;   // data bits under way, DOUT shows `bit`
    bool selecting = false;  // data bits out, further pulses choose the input
    int pulses = 0;
    int last_pulses = 0;
    std::int32_t latched = 0;
    bool latched_settled = false;
    clock::time_point latched_at;
    bool bit = true;
};
