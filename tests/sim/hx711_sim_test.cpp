#include <gtest/gtest.h>
#include <hx711/Value.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "sim/hx711/sim_hx711.h"
#include "sim/hx711/sim_hx711_registry.h"
#include "tests/support/sanitizer.h"

namespace {

sim_hx711_settings cell(double grams, double noise = 0.0, unsigned seed = 1, int rate_hz = 80) {
    sim_hx711_settings s;
    s.rate_hz = rate_hz;
    s.zero_counts = 1000;
    s.counts_per_gram = 40.0;
    s.noise_counts = noise;
    s.seed = seed;
    s.load_grams = grams;
    return s;
}

constexpr std::int32_t level_1000_g = 1000 + 1000 * 40;  // channel A, gain 128
constexpr auto settling_80 = std::chrono::milliseconds(50);
constexpr auto settling_10 = std::chrono::milliseconds(400);

// The host held a clock pulse past 60 us (this thread was pre-empted): the chip
// reset itself, and what the test was observing is void.
struct stretched_pulse {};

// Clocks one conversion out of the chip by hand, as the data sheet says, with
// `pulses` pulses in all (25-27 choose the input), and tells its number. A
// conversion completing mid-read blurs the number: the read is then repeated
// on the next conversion. Throws when no conversion comes for seconds.
std::int32_t shift_out(sim_hx711& chip, std::uint64_t* sequence = nullptr, int pulses = 25) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(5);
    for (;;) {
        while (chip.dout()) {
            if (clock::now() > deadline) throw std::runtime_error("the chip delivers no conversion");
            chip.wait_dout_low(std::chrono::milliseconds(20));
        }
        const auto produced = chip.produced_count();
        std::uint32_t raw = 0;
        for (int i = 0; i < pulses; ++i) {
            const auto rise = clock::now();
            chip.pd_sck(true);
            chip.pd_sck(false);
            if (clock::now() - rise > std::chrono::microseconds(60)) throw stretched_pulse{};
            if (i < 24) raw = (raw << 1) | (chip.dout() ? 1u : 0u);
        }
        if (chip.produced_count() != produced) continue;
        if (sequence) *sequence = produced - 1;
        return static_cast<std::int32_t>(raw ^ 0x800000u) - 0x800000;
    }
}

// The newest conversion once those since the chip's start (or the last change
// of input) have settled.
std::int32_t shift_out_settled(sim_hx711& chip, int pulses = 25, std::chrono::milliseconds settling = settling_80) {
    std::this_thread::sleep_for(settling);
    return shift_out(chip, nullptr, pulses);
}

// Under ThreadSanitizer a reader this slow may never get 25 pulses out in time:
// the test then ran for its races only.
void skip_as_too_slow() { GTEST_SKIP() << "every attempt had a clock pulse stretched past 60 us"; }

// What `observe` returns from the first of a few runs that no stretched pulse
// spoilt; each run starts on new chips. Nothing when every run was spoilt.
template <typename Observe>
auto on_fresh_chips(Observe observe) -> std::optional<decltype(observe())> {
    const int attempts = under_thread_sanitizer ? 20 : 5;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        try {
            return observe();
        } catch (const stretched_pulse&) {
        }
    }
    if (under_thread_sanitizer)
        skip_as_too_slow();
    else
        ADD_FAILURE() << "every attempt had a clock pulse stretched past 60 us";
    return std::nullopt;
}

}  // namespace

TEST(hx711_sim, load_cell_gives_zero_plus_grams_times_counts) {
    struct seen {
        std::int32_t loaded, unloaded;
        bool dout_after_read;
        int pulses;
    };
    const auto got = on_fresh_chips([] {
        sim_hx711 chip(cell(70000.0));
        seen s{};
        s.loaded = shift_out_settled(chip);
        s.dout_after_read = chip.dout();
        s.pulses = chip.last_read_pulses();
        chip.set_load_grams(-500.0);
        shift_out(chip);  // may have been latched before the change
        s.unloaded = shift_out(chip);
        return s;
    });
    if (!got) return;  // on_fresh_chips said why
    EXPECT_EQ(got->loaded, 1000 + 70000 * 40);
    EXPECT_TRUE(got->dout_after_read) << "DOUT goes high after the 25th pulse";
    EXPECT_EQ(got->pulses, 25);
    EXPECT_EQ(got->unloaded, 1000 - 500 * 40);
}

TEST(hx711_sim, saturates_at_the_24_bit_range) {
    const auto got = on_fresh_chips([] {
        sim_hx711 chip(cell(1e9));
        const auto high = shift_out_settled(chip);
        chip.set_load_grams(-1e9);
        shift_out(chip);
        return std::make_pair(high, shift_out(chip));
    });
    if (!got) return;  // on_fresh_chips said why
    EXPECT_EQ(got->first, 0x7FFFFF);
    EXPECT_EQ(got->second, -0x800000);
}

// At the ends of the range the chip holds the end code, as its data sheet
// says: a load one count past it reads as the end, never wrapped round to the
// other end, however far past it is and whatever the noise.
TEST(hx711_sim, a_load_past_the_range_reads_as_the_nearer_end_not_wrapped) {
    const struct {
        const char* name;
        std::int32_t level;  // counts the load makes, with no limit
        std::int32_t read;
    } cases[] = {
        {"last_inside_the_top", 0x7FFFFE, 0x7FFFFE},   {"one_past_the_top", 0x800000, 0x7FFFFF},
        {"far_past_the_top", 0x7FFFFFFF, 0x7FFFFF},    {"last_inside_the_bottom", -0x7FFFFF, -0x7FFFFF},
        {"one_past_the_bottom", -0x800001, -0x800000}, {"far_past_the_bottom", -0x7FFFFFFF - 1, -0x800000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = on_fresh_chips([&c] {
            sim_hx711 chip(cell(0.0));
            chip.set_value_source([&c](std::uint64_t) { return c.level; });
            return shift_out_settled(chip);
        });
        if (!got) return;  // on_fresh_chips said why
        EXPECT_EQ(*got, c.read);
        EXPECT_EQ(HX711::isSaturated(*got), c.read != c.level);
    }
    // Noise does not bring a load past the end back into the range.
    const auto noisy = on_fresh_chips([] {
        sim_hx711 chip(cell(1e6, 400.0));
        std::vector<std::int32_t> reads;
        for (int i = 0; i < 10; ++i) reads.push_back(i == 0 ? shift_out_settled(chip) : shift_out(chip));
        return reads;
    });
    if (!noisy) return;
    for (const std::int32_t v : *noisy) EXPECT_EQ(v, HX711::maxValue);
}

TEST(hx711_sim, conversions_within_the_settling_time_ramp_towards_the_input) {
    // At 10 per second the first three conversions (0.1-0.3 s) come out before
    // the 0.4 s settling time has passed; the fourth is settled.
    struct seen {
        std::map<std::uint64_t, std::int32_t> values;  // by conversion number
        std::uint64_t unsettled_reads = 0;
    };
    const auto got = on_fresh_chips([] {
        sim_hx711 chip(cell(1000.0, 0.0, 1, 10));
        seen s;
        std::uint64_t seq = 0;
        while (seq < 3) {
            const auto v = shift_out(chip, &seq);
            s.values[seq] = v;
        }
        s.unsettled_reads = chip.unsettled_read_count();
        return s;
    });
    if (!got) return;  // on_fresh_chips said why
    std::int32_t previous = 0;
    std::uint64_t unsettled = 0;
    for (const auto& [seq, v] : got->values) {
        if (seq >= 3) {
            EXPECT_EQ(v, level_1000_g) << "conversion " << seq << " is settled";
            continue;
        }
        ++unsettled;
        EXPECT_GT(v, previous) << "conversion " << seq;
        EXPECT_LT(v, level_1000_g) << "conversion " << seq;
        previous = v;
    }
    EXPECT_GE(unsettled, 1u) << "no conversion came out within the settling time";
    EXPECT_EQ(got->unsettled_reads, unsettled);
}

TEST(hx711_sim, pulses_of_a_read_choose_the_input_of_the_following_conversions) {
    // At 10 per second, so that the conversion after the choice surely comes
    // out within the settling time that the change starts.
    const struct {
        int pulses;
        sim_hx711::input input;
        std::int32_t settled;
    } rows[] = {
        {25, sim_hx711::input::a_128, level_1000_g},
        {26, sim_hx711::input::b_32, 0},  // nothing wired to channel B
        {27, sim_hx711::input::a_64, level_1000_g / 2},
    };
    struct seen {
        std::int32_t choosing_read, first, settled;
        int pulses;
        sim_hx711::input input;
        std::uint64_t first_unsettled;
    };
    for (const auto& r : rows) {
        const auto got = on_fresh_chips([&] {
            sim_hx711 chip(cell(1000.0, 0.0, 1, 10));
            seen s{};
            s.choosing_read = shift_out_settled(chip, r.pulses, settling_10);
            s.pulses = chip.last_read_pulses();
            const auto unsettled_before = chip.unsettled_read_count();
            s.first = shift_out(chip, nullptr, r.pulses);
            s.first_unsettled = chip.unsettled_read_count() - unsettled_before;
            s.input = chip.selected_input();
            s.settled = shift_out_settled(chip, r.pulses, settling_10);
            return s;
        });
        if (!got) return;  // on_fresh_chips said why
        EXPECT_EQ(got->choosing_read, level_1000_g) << r.pulses << " pulses: this read is still A/128";
        EXPECT_EQ(got->pulses, r.pulses);
        EXPECT_EQ(got->input, r.input) << r.pulses << " pulses";
        if (r.settled != level_1000_g) {
            EXPECT_NE(got->first, r.settled) << r.pulses << " pulses: a new input needs settling";
            EXPECT_EQ(got->first_unsettled, 1u) << r.pulses << " pulses";
        }
        EXPECT_EQ(got->settled, r.settled) << r.pulses << " pulses";
    }
}

TEST(hx711_sim, seeded_noise_repeats) {
    // Conversion number -> value read, for two chips with the same seed.
    using values = std::map<std::uint64_t, std::int32_t>;
    const auto got = on_fresh_chips([] {
        sim_hx711 a(cell(0.0, 50.0, 7));
        sim_hx711 b(cell(0.0, 50.0, 7));
        std::this_thread::sleep_for(settling_80);
        values va, vb;
        for (int i = 0; i < 6; ++i) {
            std::uint64_t seq = 0;
            const auto x = shift_out(a, &seq);
            va[seq] = x;
            const auto y = shift_out(b, &seq);
            vb[seq] = y;
        }
        return std::make_pair(va, vb);
    });
    if (!got) return;  // on_fresh_chips said why
    const auto& [va, vb] = *got;
    int common = 0;
    for (const auto& [seq, value] : va) {
        const auto other = vb.find(seq);
        if (other == vb.end()) continue;
        ++common;
        EXPECT_EQ(value, other->second) << "conversion " << seq;
    }
    EXPECT_GE(common, 3);
    std::set<std::int32_t> distinct;
    for (const auto& [seq, value] : va) distinct.insert(value);
    EXPECT_GT(distinct.size(), 1u) << "noise of 50 counts should vary the readings";
}

TEST(hx711_sim, unread_conversions_are_counted_as_missed) {
    sim_hx711 chip(cell(0.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));  // several periods
    // The chip converts on while it is read: a conversion may complete between
    // two reads of its counts, so each count lies within the two around it.
    const auto produced_before = chip.produced_count();
    const auto missed = chip.missed_count();
    const auto missed_times = chip.take_missed_times().size();
    const auto produced_after = chip.produced_count();
    ASSERT_GE(produced_before, 2u);
    for (const auto count : {missed, static_cast<std::uint64_t>(missed_times)}) {
        EXPECT_GE(count, produced_before - 1) << "only the newest conversion waits in the register";
        EXPECT_LE(count, produced_after - 1) << "only the newest conversion waits in the register";
    }
}

TEST(hx711_sim, clock_held_high_powers_down_and_resets) {
    sim_hx711 chip(cell(0.0));
    const auto downs = chip.power_down_count();
    chip.pd_sck(true);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    EXPECT_TRUE(chip.dout()) << "a powered-down chip has nothing ready";
    const auto produced = chip.produced_count();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(chip.produced_count(), produced) << "no conversions while powered down";
    chip.pd_sck(false);
    EXPECT_EQ(chip.power_down_count(), downs + 1);
    EXPECT_TRUE(chip.dout()) << "nothing ready right after the reset";
    try {
        shift_out(chip);  // converting again
    } catch (const stretched_pulse&) {
    }
}

TEST(hx711_sim, opened_chip_becomes_the_active_one) {
    auto lines = open_sim_hx711(cell(10.0));
    auto active = active_sim_hx711();
    ASSERT_NE(active, nullptr);
    active->set_load_grams(70000.0);
    EXPECT_DOUBLE_EQ(active->load_grams(), 70000.0);
    active.reset();
    lines.reset();
    EXPECT_EQ(active_sim_hx711(), nullptr) << "the chip goes with its lines";
}
