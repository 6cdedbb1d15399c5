#include <gtest/gtest.h>
#include <hx711/AdvancedHX711.h>
#include <hx711/SimpleHX711.h>

#include <iostream>
#include <memory>
#include <stdexcept>

#include "sim/hx711/sim_gpio_lines.h"
#include "sim/hx711/sim_hx711.h"
#include "tests/support/sanitizer.h"

namespace {

std::shared_ptr<sim_hx711> counting_chip(int rate_hz) {
    sim_hx711_settings s;
    s.rate_hz = rate_hz;
    auto sim = std::make_shared<sim_hx711>(s);
    // Each conversion carries its own sequence number.
    sim->set_value_source([](std::uint64_t seq) { return static_cast<std::int32_t>(seq); });
    return sim;
}

// Values strictly increasing (none twice, in order), and every sequence number
// skipped accounted for by the `explained` known losses. The chip goes on
// converting after the read, so a loss counted then explains no gap: the known
// losses may exceed the gaps, never the other way round.
::testing::AssertionResult delivered_once_in_order(const std::vector<HX711::Value>& v, std::uint64_t explained) {
    std::uint64_t skipped = 0;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (v[i] <= v[i - 1])
            return ::testing::AssertionFailure() << "value " << i << " is " << v[i] << " after " << v[i - 1];
        skipped += static_cast<std::uint64_t>(v[i] - v[i - 1] - 1);
    }
    if (skipped > explained)
        return ::testing::AssertionFailure() << skipped << " conversions skipped, " << explained << " losses known";
    return ::testing::AssertionSuccess();
}

// Conversions lost for a known reason since `before`: read too late (the chip
// overwrote them), or discarded by the driver (a clock pulse the host
// stretched past the power-down limit, and the unsettled conversions after the
// reset that follows).
struct losses {
    std::uint64_t late = 0;
    std::uint64_t discarded = 0;
    std::uint64_t resets = 0;

    static losses now(sim_hx711& sim, const HX711::HX711& chip) {
        return {sim.missed_count(), chip.discardedCount(), sim.power_down_count()};
    }
    losses since(const losses& before) const {
        return {late - before.late, discarded - before.discarded, resets - before.resets};
    }
    std::uint64_t total() const { return late + discarded; }
};

// Known losses excuse gaps only as far as their causes go: a stretched pulse
// costs its own conversion and those of the settling time after the reset (at
// most five at 80/s), and host stalls long enough to lose conversions are rare
// for a real-time reader: beyond one stall of 0.3 s (24 conversions at 80/s),
// one that loses a fifth of them has a fault of its own. The one stall matters
// in a short read, where it alone may be a third of the window.
// Instrumented for ThreadSanitizer the reader is too slow to keep its clock
// pulses short: there the losses are the instrumentation's, and the runs check
// only for races and for what was delivered.
::testing::AssertionResult losses_plausible(const losses& l, std::uint64_t produced) {
    if (under_thread_sanitizer) return ::testing::AssertionSuccess();
    if (l.discarded > 5 * l.resets)
        return ::testing::AssertionFailure()
               << l.discarded << " conversions discarded around " << l.resets << " resets";
    if (5 * (l.late + l.resets) > produced + 5 * 24)
        return ::testing::AssertionFailure()
               << l.late << " read too late and " << l.resets << " resets of " << produced << " conversions";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(hx711_advanced, count_read_gets_exactly_the_count_in_order) {
    auto sim = counting_chip(80);
    HX711::AdvancedHX711 scale(std::make_unique<sim_gpio_lines>(sim), 1, 0, HX711::Rate::HZ_80);
    EXPECT_EQ(scale.getValues(std::size_t(1)).size(), 1u);
    const auto before = losses::now(*sim, scale);
    const auto produced_before = sim->produced_count();
    const auto v = scale.getValues(std::size_t(30));
    ASSERT_EQ(v.size(), 30u);
    const auto lost = losses::now(*sim, scale).since(before);
    EXPECT_TRUE(losses_plausible(lost, sim->produced_count() - produced_before));
    EXPECT_TRUE(delivered_once_in_order(v, lost.total()));
    EXPECT_THROW(scale.getValues(std::size_t(0)), std::range_error);
}

TEST(hx711_advanced, ten_second_read_gets_every_conversion_once_in_order) {
    auto sim = counting_chip(80);
    HX711::AdvancedHX711 scale(std::make_unique<sim_gpio_lines>(sim), 1, 0, HX711::Rate::HZ_80);
    scale.getValues(std::size_t(1));  // past the settling time

    const auto produced_before = sim->produced_count();
    const auto before = losses::now(*sim, scale);
    const auto v = scale.getValues(std::chrono::seconds(10));
    const auto produced = sim->produced_count() - produced_before;
    const auto lost = losses::now(*sim, scale).since(before);
    std::cout << "collected " << v.size() << " of " << produced << " produced; discarded " << lost.discarded
              << " around " << lost.resets << " resets, missed (read too late) " << lost.late << "\n";

    ASSERT_GE(v.size(), 2u);
    // On the board, under real-time priority, both losses stay 0; a shared
    // host may still stretch a pulse or stall the reader now and then.
    EXPECT_TRUE(losses_plausible(lost, produced));
    EXPECT_TRUE(delivered_once_in_order(v, lost.total()));
    // Only a conversion right at either end of the window may fall outside it;
    // under ThreadSanitizer a reset may also begin or end across the window's ends.
    const std::uint64_t ends = under_thread_sanitizer ? 2 + lost.resets : 2;
    EXPECT_LE(produced, v.size() + lost.total() + ends);
    EXPECT_GE(v.size() + ends, produced - lost.total());
}

TEST(hx711_advanced, time_read_of_zero_collects_nothing) {
    auto sim = counting_chip(80);
    HX711::AdvancedHX711 scale(std::make_unique<sim_gpio_lines>(sim), 1, 0, HX711::Rate::HZ_80);
    EXPECT_TRUE(scale.getValues(std::chrono::nanoseconds(0)).empty());
    try {
        scale.read(HX711::Options(std::chrono::nanoseconds(0), HX711::ReadType::Median));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no samples obtained");
    }
}

TEST(hx711_simple, reads_in_the_calling_thread) {
    auto sim = counting_chip(80);
    HX711::SimpleHX711 scale(std::make_unique<sim_gpio_lines>(sim), 1, 0, HX711::Rate::HZ_80);
    EXPECT_EQ(scale.getValues(std::size_t(1)).size(), 1u);
    const auto before = losses::now(*sim, scale);
    const auto v = scale.getValues(std::size_t(5));
    ASSERT_EQ(v.size(), 5u);
    // This thread is no real-time one: the host may hold it back for any time.
    EXPECT_TRUE(delivered_once_in_order(v, losses::now(*sim, scale).since(before).total()));
    // Eight conversions at 80/s; under ThreadSanitizer a stretched clock pulse may
    // reset the chip, whose settling then outlasts so short a window.
    EXPECT_FALSE(scale.getValues(std::chrono::milliseconds(under_thread_sanitizer ? 1000 : 100)).empty());
    EXPECT_THROW(scale.getValues(std::size_t(0)), std::range_error);
}
