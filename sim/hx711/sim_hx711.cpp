/*
 * Simulates an HX711 without a thread of its own: every pin access and most queries first call
 * advance, which works out from the steady clock how many conversions have completed since the
 * last reset, then updates the latched word, the miss records and the input choice. pd_sck drives
 * the read through three states: a waiting word, 24 data bits while shifting, and extra pulses
 * while selecting. A clock held high past power_down_after resets the chip on its falling edge.
 * convert turns a sequence number into a raw count with gain, settling ramp, seeded noise and
 * 24-bit saturation. All state sits behind one mutex.
 */
#include "sim/hx711/sim_hx711.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

namespace {

// PD_SCK held high longer than this powers the chip down.
constexpr auto power_down_after = std::chrono::microseconds(60);
constexpr int data_bits = 24;
constexpr std::int32_t raw_max = 0x7FFFFF;
constexpr std::int32_t raw_min = -0x800000;
// Bounds missed_times when nobody takes them for a long while; missed keeps counting past this
// limit.
constexpr std::size_t missed_times_kept = 1 << 16;

// Output for a given input voltage relative to channel A at gain 128.
double relative_gain(sim_hx711::input in) {
    switch (in) {
        case sim_hx711::input::a_64:
            return 0.5;
        case sim_hx711::input::b_32:
            return 0.25;
        case sim_hx711::input::a_128:
            break;
    }
    return 1.0;
}

}  // namespace

sim_hx711::sim_hx711(const sim_hx711_settings& s)
    : period(std::chrono::nanoseconds(s.rate_hz == 10 ? 100000000 : 12500000)),
      settling(std::chrono::milliseconds(s.rate_hz == 10 ? 400 : 50)),
      settings(s),
      reset_at(clock::now()),
      settle_from(reset_at) {}

// Only a clock that is high now and rose more than 60 us ago counts; a long high spell that has
// already ended is handled by the reset in pd_sck.
bool sim_hx711::powered_down(clock::time_point now) const { return clock_high && now - rose_at > power_down_after; }

void sim_hx711::advance(clock::time_point now) {
    // A powered-down chip stopped converting when it went down.
    const auto until = powered_down(now) ? rose_at + power_down_after : now;
    // Conversions complete at whole periods after the reset: at 80 Hz, 30 ms after a reset done is
    // 2, so they completed at 12.5 ms and 25 ms.
    const auto done = static_cast<std::uint64_t>((until - reset_at) / period);
    if (done <= completed_since_reset) return;
    // produced counts across resets, while completed_since_reset restarts at 0 with each reset.
    const std::uint64_t fresh = done - completed_since_reset;
    completed_since_reset = done;
    produced += fresh;
    const auto completion = [&](std::uint64_t k) { return reset_at + period * static_cast<clock::rep>(k); };
    if (shifting) {
        // The output register is frozen while it is being shifted out.
        for (std::uint64_t k = done - fresh + 1; k <= done; ++k) note_missed(completion(k));
        return;
    }
    if (selecting) {
        // The pulses after the last read chose the input from the next conversion on.
        selecting = false;
        // The new input applies from the first conversion completed after the read, so that
        // conversion's time starts the settling ramp.
        select(chosen, completion(done - fresh + 1));
    }
    // A word still waiting is overwritten, as is every fresh conversion except the newest; e.g.
    // three fresh conversions with a word waiting record three misses.
    if (has_data) note_missed(latched_at);
    for (std::uint64_t k = done - fresh + 1; k < done; ++k) note_missed(completion(k));
    latched_at = completion(done);
    latched_settled = latched_at >= settle_from + settling;
    // produced - 1 is the zero-based sequence number of the newest conversion, which is what a
    // value_source and the noise seed receive.
    latched = convert(produced - 1, latched_at);
    has_data = true;
}

void sim_hx711::note_missed(clock::time_point completed) {
    ++missed;
    if (missed_times.size() < missed_times_kept) missed_times.push_back(completed);
}

std::int32_t sim_hx711::convert(std::uint64_t sequence, clock::time_point completed) {
    double level = 0.0;  // channel A at gain 128, without noise
    double noise = 0.0;
    if (source) {
        level = source(sequence);
    } else {
        level = settings.zero_counts + settings.load_grams * settings.counts_per_gram;
        if (settings.noise_counts > 0.0) {
            // Drawn from the seed and the conversion's number alone, so a run
            // repeats whichever conversions the reader happens to catch.
            std::mt19937_64 engine(settings.seed ^ (0x9E3779B97F4A7C15ull * (sequence + 1)));
            noise = std::normal_distribution<double>(0.0, settings.noise_counts)(engine);
        }
    }
    // Channel B has nothing connected, so only noise, scaled by the B gain, remains.
    if (selected == input::b_32) level = 0.0;
    double raw = level * relative_gain(selected);
    // E.g. after a change of input from an output of 1000 to a target of 0, a conversion halfway
    // through settling gives 1000 + (0 - 1000) * 0.5 = 500; after a reset the ramp starts from 0.
    if (completed < settle_from + settling) {
        // The digital filter has not yet caught up with the new input.
        const double part = std::chrono::duration<double>(completed - settle_from) / settling;
        raw = ramp_start + (raw - ramp_start) * part;
    }
    // The ramped output without noise is kept, so a later change of input ramps from what was
    // actually coming out.
    last_level = raw;
    raw += noise * relative_gain(selected);
    // The chip saturates at the ends of its 24-bit range.
    return static_cast<std::int32_t>(std::lround(std::clamp<double>(raw, raw_min, raw_max)));
}

void sim_hx711::select(input next, clock::time_point from) {
    // Choosing the input already selected does not restart settling.
    if (next == selected) return;
    selected = next;
    settle_from = from;
    ramp_start = last_level;
}

void sim_hx711::reset(clock::time_point now) {
    ++power_downs;
    reset_at = now;
    settle_from = now;
    ramp_start = 0.0;
    selected = input::a_128;
    chosen = input::a_128;
    // produced, missed and the read delay statistics carry over a reset; only the conversion
    // schedule and the read state start again.
    completed_since_reset = 0;
    has_data = false;
    shifting = false;
    selecting = false;
    pulses = 0;
}

bool sim_hx711::dout() {
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = clock::now();
    advance(now);
    // A powered-down chip holds DOUT high; during a read DOUT shows the current data bit, and
    // otherwise it is low exactly when a word waits.
    if (powered_down(now)) return true;
    if (shifting) return bit;
    return !has_data;
}

void sim_hx711::pd_sck(bool high) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = clock::now();
    advance(now);
    // Writing the level the pin already has is not an edge and changes nothing.
    if (high == clock_high) return;
    clock_high = high;
    if (!high) {
        // Back up from power-down: a reset, settling starts again.
        if (now - rose_at > power_down_after) reset(now);
        return;
    }
    rose_at = now;
    // The first rising edge with a word waiting starts the read and records how long that word
    // waited since it completed.
    if (has_data && !shifting) {
        shifting = true;
        has_data = false;
        pulses = 0;
        ++delays.reads;
        delays.total += now - latched_at;
        delays.longest = std::max(delays.longest, now - latched_at);
    }
    if (shifting) {
        ++pulses;
        if (pulses <= data_bits) {
            // Bits go out most significant first: pulse 1 gives bit 23 and pulse 24 gives bit 0;
            // the cast to unsigned makes the sign bit come out as bit 23.
            bit = ((static_cast<std::uint32_t>(latched) >> (data_bits - pulses)) & 1u) != 0;
            return;
        }
        // The 25th pulse sets DOUT high; it and up to two more choose the input.
        shifting = false;
        selecting = true;
        if (!latched_settled) ++unsettled_reads;
    } else if (selecting) {
        ++pulses;
    } else {
        return;  // nothing to shift out: pulse ignored
    }
    last_pulses = pulses;
    // Counted over the whole read, so 25 pulses keep A/128, 26 choose B/32, and 27 or more choose
    // A/64.
    chosen = pulses == data_bits + 2 ? input::b_32 : pulses >= data_bits + 3 ? input::a_64 : input::a_128;
}

void sim_hx711::wait_dout_low(std::chrono::nanoseconds timeout) {
    auto wake = clock::now() + timeout;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto now = clock::now();
        advance(now);
        if (has_data && !powered_down(now)) return;
        // With the clock low the chip cannot power down, so the sleep may end early at the next
        // scheduled completion, number completed_since_reset + 1.
        if (!clock_high) wake = std::min(wake, reset_at + period * static_cast<clock::rep>(completed_since_reset + 1));
    }
    // The lock is released before sleeping, so other threads can still use the pins meanwhile.
    std::this_thread::sleep_until(wake);
}

void sim_hx711::set_load_grams(double grams) {
    std::lock_guard<std::mutex> lock(mutex);
    settings.load_grams = grams;
}

double sim_hx711::load_grams() {
    std::lock_guard<std::mutex> lock(mutex);
    return settings.load_grams;
}

void sim_hx711::set_value_source(value_source s) {
    std::lock_guard<std::mutex> lock(mutex);
    source = std::move(s);
}

std::uint64_t sim_hx711::produced_count() {
    std::lock_guard<std::mutex> lock(mutex);
    advance(clock::now());
    return produced;
}

std::uint64_t sim_hx711::missed_count() {
    std::lock_guard<std::mutex> lock(mutex);
    advance(clock::now());
    return missed;
}

// Not advanced first, because this count changes only inside pd_sck.
std::uint64_t sim_hx711::unsettled_read_count() {
    std::lock_guard<std::mutex> lock(mutex);
    return unsettled_reads;
}

int sim_hx711::last_read_pulses() {
    std::lock_guard<std::mutex> lock(mutex);
    return last_pulses;
}

sim_hx711::input sim_hx711::selected_input() {
    std::lock_guard<std::mutex> lock(mutex);
    return selected;
}

std::uint64_t sim_hx711::power_down_count() {
    std::lock_guard<std::mutex> lock(mutex);
    return power_downs;
}

std::vector<sim_hx711::clock::time_point> sim_hx711::take_missed_times() {
    std::lock_guard<std::mutex> lock(mutex);
    advance(clock::now());
    // exchange returns the collected times and leaves an empty vector, so each time is handed out
    // once.
    return std::exchange(missed_times, {});
}

sim_hx711::read_delays sim_hx711::take_read_delays() {
    std::lock_guard<std::mutex> lock(mutex);
    // Copying and clearing under one lock means each read is counted in exactly one call's result.
    const read_delays d = delays;
    delays = read_delays{};
    return d;
}
