#include <gtest/gtest.h>
#include <hx711/GpioException.h>
#include <hx711/GpiodLines.h>
#include <hx711/HX711.h>
#include <hx711/SimpleHX711.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "sim/hx711/sim_gpio_lines.h"
#include "sim/hx711/sim_hx711.h"

namespace {

// Passes everything to the simulated chip, but can hold one chosen clock
// pulse high for a while, as a pre-empted reader thread would.
class stretching_lines : public HX711::GpioLines {
public:
    explicit stretching_lines(std::shared_ptr<sim_hx711> c) : chip(std::move(c)) {}
    std::atomic<int> stretch_rise{-1};  // which rise from now on (1 = next)

    bool dataHigh() override { return chip->dout(); }
    void setClock(bool high) override {
        chip->pd_sck(high);
        if (high && stretch_rise.load() > 0 && stretch_rise.fetch_sub(1) == 1)
            std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    void waitDataLow(std::chrono::nanoseconds timeout) override { chip->wait_dout_low(timeout); }

private:
    std::shared_ptr<sim_hx711> chip;
};

class hx711_driver : public ::testing::Test {
protected:
    void SetUp() override { start(80); }
    void start(int rate_hz) {
        sim_hx711_settings s;
        s.rate_hz = rate_hz;
        sim = std::make_shared<sim_hx711>(s);
        auto l = std::make_unique<stretching_lines>(sim);
        lines = l.get();
        chip = std::make_unique<HX711::HX711>(std::move(l), rate_hz == 10 ? HX711::Rate::HZ_10 : HX711::Rate::HZ_80);
        chip->connect();
    }
    void answer(std::int32_t raw) {
        sim->set_value_source([raw](std::uint64_t) { return raw; });
    }

    std::shared_ptr<sim_hx711> sim;
    stretching_lines* lines = nullptr;
    std::unique_ptr<HX711::HX711> chip;
};

}  // namespace

TEST_F(hx711_driver, reads_24_bits_msb_first_as_twos_complement) {
    for (const std::int32_t raw : {0, 1, 0x123456, 0x5A5A5A, 0x7FFFFF, -1, -123456, -0x800000}) {
        answer(raw);
        // A conversion latched before the new source took effect may still wait.
        chip->readValue();
        EXPECT_EQ(chip->readValue(), raw);
        EXPECT_EQ(sim->last_read_pulses(), 25) << "channel A, gain 128 needs 25 pulses";
        EXPECT_EQ(sim->selected_input(), sim_hx711::input::a_128);
    }
}

TEST_F(hx711_driver, discards_the_conversions_before_settling) {
    // At 10 per second the three conversions within the 0.4 s settling time
    // after connect() are far enough apart for the driver to meet at least one.
    start(10);
    answer(0x123456);
    EXPECT_EQ(chip->readValue(), 0x123456) << "an unsettled conversion was returned";
    EXPECT_GE(sim->unsettled_read_count(), 1u) << "no unsettled conversion came out";
    EXPECT_GE(chip->discardedCount(), sim->unsettled_read_count());
}

TEST_F(hx711_driver, stretched_pulse_discards_the_conversion) {
    answer(0x123456);
    ASSERT_TRUE(chip->waitReady(std::chrono::seconds(1)));
    const auto resets_before = sim->power_down_count();
    const auto discarded_before = chip->discardedCount();
    lines->stretch_rise = 5;  // in the middle of the data bits
    EXPECT_FALSE(chip->tryReadValue().has_value());
    EXPECT_EQ(chip->discardedCount(), discarded_before + 1);
    EXPECT_GT(sim->power_down_count(), resets_before) << "the chip was reset after the long pulse";
    // After settling again the chip reads normally.
    EXPECT_EQ(chip->readValue(), 0x123456);
}

TEST_F(hx711_driver, power_down_and_reconnect) {
    answer(42);
    chip->powerDown();
    EXPECT_FALSE(chip->waitReady(std::chrono::milliseconds(100)));
    chip->connect();
    EXPECT_EQ(chip->readValue(), 42);
}

TEST(hx711_gpiod, missing_chip_throws_gpio_exception) {
    try {
        HX711::openGpiodLines("/dev/no-such-gpiochip", 25, 18);
        FAIL() << "no exception";
    } catch (const HX711::GpioException& e) {
        EXPECT_NE(std::string(e.what()).find("/dev/no-such-gpiochip"), std::string::npos) << e.what();
    }
    EXPECT_THROW(HX711::SimpleHX711(std::unique_ptr<HX711::GpioLines>(), 1, 0, HX711::Rate::HZ_80),
                 HX711::GpioException);
}
