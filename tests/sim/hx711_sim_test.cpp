#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "sim/hx711/simulated_hx711.h"
#include "sim/hx711/simulated_hx711_registry.h"

namespace {

simulated_hx711_settings cell(double grams, double noise = 0.0, unsigned seed = 1) {
    simulated_hx711_settings s;
    s.rate_hz = 80;
    s.zero_counts = 1000;
    s.counts_per_gram = 40.0;
    s.noise_counts = noise;
    s.seed = seed;
    s.load_grams = grams;
    return s;
}

// Clocks one conversion out of the chip by hand, as the data sheet says, and
// tells its number. A pulse the host happened to stretch past 60 us resets the
// chip, and a conversion completing mid-read blurs the number: the read is then
// repeated on the next conversion.
std::int32_t shift_out(simulated_hx711& chip, std::uint64_t* sequence = nullptr) {
    using clock = std::chrono::steady_clock;
    for (;;) {
        while (chip.dout()) chip.wait_dout_low(std::chrono::milliseconds(20));
        const auto produced = chip.produced_count();
        std::uint32_t raw = 0;
        bool stretched = false;
        for (int i = 0; i < 25; ++i) {
            const auto rise = clock::now();
            chip.pd_sck(true);
            chip.pd_sck(false);
            stretched = stretched || clock::now() - rise > std::chrono::microseconds(60);
            if (i < 24) raw = (raw << 1) | (chip.dout() ? 1u : 0u);
        }
        if (stretched || chip.produced_count() != produced) continue;
        if (sequence) *sequence = produced - 1;
        return static_cast<std::int32_t>(raw ^ 0x800000u) - 0x800000;
    }
}

}  // namespace

TEST(hx711_sim, load_cell_gives_zero_plus_grams_times_counts) {
    simulated_hx711 chip(cell(70000.0));
    EXPECT_EQ(shift_out(chip), 1000 + 70000 * 40);
    EXPECT_TRUE(chip.dout()) << "DOUT goes high after the 25th pulse";
    EXPECT_EQ(chip.last_read_pulses(), 25);
    chip.set_load_grams(-500.0);
    shift_out(chip);  // may have been latched before the change
    EXPECT_EQ(shift_out(chip), 1000 - 500 * 40);
}

TEST(hx711_sim, saturates_at_the_24_bit_range) {
    simulated_hx711 chip(cell(1e9));
    EXPECT_EQ(shift_out(chip), 0x7FFFFF);
    chip.set_load_grams(-1e9);
    shift_out(chip);
    EXPECT_EQ(shift_out(chip), -0x800000);
}

TEST(hx711_sim, seeded_noise_repeats) {
    // Conversion number -> value read, for two chips with the same seed.
    simulated_hx711 a(cell(0.0, 50.0, 7));
    simulated_hx711 b(cell(0.0, 50.0, 7));
    std::map<std::uint64_t, std::int32_t> va, vb;
    for (int i = 0; i < 6; ++i) {
        std::uint64_t seq = 0;
        const auto x = shift_out(a, &seq);
        va[seq] = x;
        const auto y = shift_out(b, &seq);
        vb[seq] = y;
    }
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
    simulated_hx711 chip(cell(0.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(120));  // settling, then several periods
    const auto produced = chip.produced_count();
    ASSERT_GE(produced, 2u);
    EXPECT_EQ(chip.missed_count(), produced - 1) << "only the newest conversion waits in the register";
}

TEST(hx711_sim, clock_held_high_powers_down_and_resets) {
    simulated_hx711 chip(cell(0.0));
    shift_out(chip);
    const auto downs = chip.power_down_count();
    chip.pd_sck(true);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    EXPECT_TRUE(chip.dout()) << "a powered-down chip has nothing ready";
    const auto produced = chip.produced_count();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(chip.produced_count(), produced) << "no conversions while powered down";
    chip.pd_sck(false);
    EXPECT_EQ(chip.power_down_count(), downs + 1);
    EXPECT_TRUE(chip.dout()) << "settling after the reset";
    shift_out(chip);
}

TEST(hx711_sim, opened_chip_becomes_the_active_one) {
    auto lines = open_simulated_hx711(cell(10.0));
    auto active = active_simulated_hx711();
    ASSERT_NE(active, nullptr);
    active->set_load_grams(70000.0);
    EXPECT_DOUBLE_EQ(active->load_grams(), 70000.0);
    active.reset();
    lines.reset();
    EXPECT_EQ(active_simulated_hx711(), nullptr) << "the chip goes with its lines";
}
